#include "platform/uikit/table_cell_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_image.h"
#include "platform/uikit/ui_table_view_cell.h"

namespace uikit {

namespace {

constexpr double kImageGap = 12;      // between the image and the text
constexpr double kSideDetailGap = 8;  // between the first line and the side detail
constexpr double kLeastTopSpace = 3;  // above the lines of a row too short for them
constexpr double kSummaryFontSize = 12;

// ---- Accessories: what each draws at the row's right end, and where the text must end.

struct Accessory {
    int64_t type;
    double (*textEnd)(const QRectF& row);
    void (*draw)(QPainter& painter, const QRectF& row, const UITableViewCell& cell);
};

// The button owns a strip kRowHeight wide however tall the row is. isOnDetailButton takes clicks
// in the same strip, so the two must change together.
double detailButtonTextEnd(const QRectF& row) { return row.right() - TableCellPainter::kRowHeight; }

void drawDetailButton(QPainter& painter, const QRectF& row, const UITableViewCell&) {
    const QPointF center(row.right() - TableCellPainter::kRowHeight / 2, row.center().y());
    painter.setPen(QPen(tintColor(), 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(center, 10.5, 10.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tintColor());
    // The dot and the stem of an "i": the dot is centred 5.2 above the middle of the circle, and
    // the stem runs from 2.2 above it to 6.2 below.
    painter.drawEllipse(QPointF(center.x(), center.y() - 5.2), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(center.x() - 1.2, center.y() - 2.2, 2.4, 8.4), 1, 1);
}

// The stroke is 2 wide with round joins, so it reaches 1 beyond this point and ends exactly at the
// margin.
QPointF disclosureTip(const QRectF& row) {
    return QPointF(row.right() - TableCellPainter::kMargin - 1, row.center().y());
}

// The arrow reaches 5 left of its tip and the round cap 1 more, which leaves 8 of the 14 as a gap
// after the text.
double disclosureTextEnd(const QRectF& row) { return disclosureTip(row).x() - 14; }

void drawDisclosure(QPainter& painter, const QRectF& row, const UITableViewCell&) {
    const QPointF tip = disclosureTip(row);
    painter.setPen(QPen(QColor(199, 199, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({tip + QPointF(-5, -6), tip, tip + QPointF(-5, 6)}));
}

// The left end of the tick. Its long arm goes 13 to the right and half the pen adds 1, which makes
// up the 14 taken off here.
QPointF checkmarkBase(const QRectF& row) {
    return QPointF(row.right() - TableCellPainter::kMargin - 14, row.center().y());
}

double checkmarkTextEnd(const QRectF& row) { return checkmarkBase(row).x() - 10; }

void drawCheckmark(QPainter& painter, const QRectF& row, const UITableViewCell&) {
    const QPointF base = checkmarkBase(row);
    painter.setPen(QPen(tintColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(
        QPolygonF({base + QPointF(0, 1), base + QPointF(4.5, 5.5), base + QPointF(13, -5.5)}));
}

// A switch as the device draws one: a rounded track, green when on, with a white knob at the
// end it is switched to.
QRectF switchTrack(const QRectF& row) {
    const QSizeF size(TableCellPainter::kSwitchWidth, TableCellPainter::kSwitchHeight);
    return QRectF(QPointF(row.right() - TableCellPainter::kMargin - size.width(),
                          row.center().y() - size.height() / 2),
                  size);
}

double switchTextEnd(const QRectF& row) { return switchTrack(row).left() - 8; }

void drawSwitch(QPainter& painter, const QRectF& row, const UITableViewCell& cell) {
    const QRectF track = switchTrack(row);
    const double radius = track.height() / 2;
    const bool on = cell.isSwitchOn();
    painter.setPen(on ? Qt::NoPen : QPen(QColor(229, 229, 234), 1.5));
    painter.setBrush(on ? QColor(76, 217, 100) : QColor(Qt::white));
    painter.drawRoundedRect(track, radius, radius);
    // The knob is 3 smaller than the track's height, leaving 1.5 on each side: a track 30 high
    // would get a knob 27 across. The same 1.5 separates it from the end it rests at.
    const double knob = track.height() - 3;
    const double x = on ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

// A cell whose type has no entry here draws no accessory, and its text runs to the right margin.
// The two detail types share their functions, which hasDetailButton relies on.
const Accessory kAccessories[] = {
    {UITableViewCellAccessoryDetailDisclosureButton, detailButtonTextEnd, drawDetailButton},
    {UITableViewCellAccessoryDetailButton, detailButtonTextEnd, drawDetailButton},
    {UITableViewCellAccessoryDisclosureIndicator, disclosureTextEnd, drawDisclosure},
    {UITableViewCellAccessoryCheckmark, checkmarkTextEnd, drawCheckmark},
    {UITableViewCellAccessorySwitch, switchTextEnd, drawSwitch},
};

const Accessory* accessoryOf(const UITableViewCell& cell) {
    for (const Accessory& accessory : kAccessories)
        if (accessory.type == cell.accessoryType()) return &accessory;
    return nullptr;
}

// ---- Lines

// Text that takes one line, or up to `lines` when it wraps.
struct TextBlock {
    QString text;
    QFont font;
    QColor color;
    // The most lines the block may take. heightForCell reserves all of them, while layOut may fill
    // fewer.
    int lines = 1;
};

// In these styles the detail stands at the right of the row, so it adds no line to the height; in
// the others it is a block under the title.
bool hasSideDetail(const UITableViewCell& cell) {
    return cell.style() == UITableViewCellStyleValue1 || cell.style() == UITableViewCellStyleValue2;
}

// The cell's text from top to bottom; the side detail is not among it. Without `withTexts`
// the blocks hold fonts and line counts only, which is all a row's height needs: rows are
// measured far more often than they are painted.
std::vector<TextBlock> textBlocks(const UITableViewCell& cell, bool withTexts = true) {
    // An empty text adds no block, so it takes neither height nor a gap. The order of the calls
    // below is the order on screen.
    std::vector<TextBlock> blocks;
    auto add = [&](const std::string& text, QFont font, QColor color, int lines) {
        blocks.push_back({withTexts ? toQString(text) : QString(), std::move(font), color, lines});
    };
    const UILabel& title = *cell.textLabel();
    const UILabel& detail = *cell.detailTextLabel();
    if (!title.text().empty())
        add(title.text(), toQFont(title.font()), toQColor(title.textColor()), 1);
    if (!hasSideDetail(cell) && !detail.text().empty())
        add(detail.text(), toQFont(detail.font()), toQColor(detail.textColor()), 1);
    // The count is limited while still 64 bits wide, so a huge value cannot overflow the int.
    if (cell.summaryLines() > 0 && !cell.summaryText().empty())
        add(cell.summaryText(), systemFont(kSummaryFontSize), secondaryTextColor(),
            int(std::min<int64_t>(cell.summaryLines(), TableCellPainter::kMaximumSummaryLines)));
    return blocks;
}

double lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// The first lines `paragraph` wraps onto at `width`, at most `maximum` of them (at least one,
// empty for an empty paragraph), and whether they hold all of it.
struct WrappedParagraph {
    QStringList lines;
    qsizetype lastStart = 0;  // where the last of them starts in the paragraph
    bool whole = true;
};

WrappedParagraph wrapParagraph(const QString& paragraph, const QFont& font, int width,
                               int maximum) {
    WrappedParagraph wrapped;
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (wrapped.lines.size() == maximum) {
            wrapped.whole = false;
            break;
        }
        wrapped.lastStart = line.textStart();
        wrapped.lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (wrapped.lines.isEmpty()) wrapped.lines << QString();
    return wrapped;
}

// `text` broken into lines of at most `width`, at most `maximum` of them. Each of its
// paragraphs (lines of the text) that the lines reach starts a line of its own; the lines left
// then go to the paragraphs that wrap, first to the first. So a narrow row shows the start of
// every paragraph it has lines for rather than losing the last ones to the wrapping of the
// first. A paragraph cut short ends in an ellipsis, as does the last line when text follows.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maximum) {
    QStringList lines;
    if (maximum <= 0 || width <= 0 || text.isEmpty()) return lines;
    // Only the paragraphs that get a line are looked at: the text may be a long file.
    QStringList paragraphs;
    qsizetype next = 0;
    while (next >= 0 && paragraphs.size() < maximum) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), next);
        paragraphs << text.mid(next, end < 0 ? -1 : end - next);
        next = end < 0 ? -1 : end + 1;
    }
    const bool more = next >= 0;  // text follows the paragraphs shown
    const QFontMetrics metrics(font);
    int spare = maximum - int(paragraphs.size());
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const bool last = p + 1 == paragraphs.size();
        WrappedParagraph wrapped = wrapParagraph(paragraphs[p], font, width, 1 + spare);
        spare -= int(wrapped.lines.size()) - 1;
        if (wrapped.whole && !(last && more)) {
            lines << wrapped.lines;
            continue;
        }
        // The paragraph's last line takes the rest of it, and of the text after it when it is
        // the last line of all, so that its ellipsis says that there is more.
        wrapped.lines.removeLast();
        QString rest = paragraphs[p].mid(wrapped.lastStart);
        if (last && more) rest += ' ' + text.mid(next, 4 * width);
        lines << wrapped.lines << metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
    }
    return lines;
}

}  // namespace

// No width is passed in, so the height cannot depend on how the summary wraps: a short summary
// still reserves its full line count.
double TableCellPainter::heightForCell(const UITableViewCell& cell) {
    double height = 0;
    int lines = 0;
    for (const TextBlock& block : textBlocks(cell, false)) {
        height += block.lines * lineHeight(block.font);
        lines += block.lines;
    }
    // Lines have gaps only between them: blocks of one and two lines make three lines and two
    // gaps. The max covers a cell without text, where lines - 1 would be negative.
    height += kLineGap * std::max(0, lines - 1) + 2 * kPadding;
    return std::max(kRowHeight, std::ceil(height));
}

// Works inwards from both ends: x moves right past the image, the accessory fixes the right limit,
// and the text shares what remains.
CellLayout TableCellPainter::layOut(const UITableViewCell& cell, const QRectF& row) {
    CellLayout layout;
    double x = row.left() + kMargin;
    const Accessory* accessory = accessoryOf(cell);
    const double right = accessory ? accessory->textEnd(row) : row.right() - kMargin;

    if (auto image = cell.imageView()->image()) {
        // The side of a square slot for the image: a row 44 high gives 32, one 80 high is held to
        // 40 and one 20 high is raised to 16.
        const double side = std::clamp(row.height() - 12, 16.0, 40.0);
        const CGSize picture = image->size();
        const QSizeF size =
            QSizeF(picture.width, picture.height).scaled(side, side, Qt::KeepAspectRatio);
        // The picture is centred in its slot; at side 32, one of 100 by 50 becomes 32 by 16. Text
        // starts after the slot rather than the picture, so rows of equal height line up whatever
        // their pictures' shapes.
        layout.image = QRectF(x + (side - size.width()) / 2, row.center().y() - size.height() / 2,
                              size.width(), size.height());
        x += side + kImageGap;
    }
    // In a row too narrow for its contents, right can fall left of x; zero keeps the widths below
    // from turning negative.
    const double textWidth = std::max(0.0, right - x);

    double sideWidth = 0;
    const UILabel& detail = *cell.detailTextLabel();
    if (hasSideDetail(cell) && !detail.text().empty()) {
        const QString text = toQString(detail.text());
        const QFont font = toQFont(detail.font());
        const QFontMetrics metrics(font);
        // The detail gets its natural width up to half the space: of 200, a detail needing 40
        // takes 40 and one needing 130 is elided to 100.
        sideWidth = std::min(textWidth / 2, double(metrics.horizontalAdvance(text)));
        layout.sideDetail = {metrics.elidedText(text, Qt::ElideRight, int(sideWidth)), font,
                             toQColor(detail.textColor()),
                             QRectF(right - sideWidth, row.top(), sideWidth, row.height()),
                             Qt::AlignRight | Qt::AlignVCenter};
        // Added after the rectangle is made, so the gap narrows the first line and not the detail.
        sideWidth += kSideDetailGap;
    }

    struct Line {
        QString text;
        const TextBlock* block;
    };
    // The lines below keep pointers into this vector, so it must outlive them and not be resized;
    // const guards the latter.
    const std::vector<TextBlock> blocks = textBlocks(cell);
    std::vector<Line> lines;
    for (const TextBlock& block : blocks) {
        // One-line blocks skip wrapping and are elided further down, where the width left for them
        // is known.
        if (block.lines == 1) {
            lines.push_back({block.text, &block});
            continue;
        }
        for (const QString& text : wrapLines(block.text, block.font, int(textWidth), block.lines))
            lines.push_back({text, &block});
    }

    double total = 0;
    for (const Line& line : lines) total += lineHeight(line.block->font) + kLineGap;
    // The loop added a gap after every line; the last one has nothing below it and would push the
    // text off centre.
    total -= lines.empty() ? 0 : kLineGap;
    // Centres the lines: 40 of text in a row 60 high starts 10 down. In a row 44 high, 42 of text
    // would start 1 down and is moved to 3, so the overflow goes to the bottom.
    double y = row.top() + std::max(kLeastTopSpace, (row.height() - total) / 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextBlock& block = *lines[i].block;
        const QFontMetrics metrics(block.font);
        // Only the first line stops short of the side detail: with 200 of space and a detail of
        // 40, it gets 200 - 48 = 152. A summary line can be first when there is no title, so
        // wrapped text is elided again too.
        const double width = i == 0 ? textWidth - sideWidth : textWidth;
        layout.lines.push_back({metrics.elidedText(lines[i].text, Qt::ElideRight, int(width)),
                                block.font, block.color, QRectF(x, y, width, metrics.height()),
                                Qt::AlignLeft | Qt::AlignVCenter});
        y += metrics.height() + kLineGap;
    }
    return layout;
}

void TableCellPainter::paint(QPainter& painter, const QRectF& row, const UITableViewCell& cell,
                             bool highlighted, bool separator) {
    // Confines the clip, pens, brushes and render hints set here to this row; the painter goes
    // back to its caller as it came.
    painter.save();
    // Contents taller than the row, such as too many lines, must not spill onto its neighbours.
    painter.setClipRect(row);
    painter.fillRect(row, highlighted ? selectionColor() : QColor(Qt::white));
    painter.setRenderHint(QPainter::Antialiasing);

    if (const Accessory* accessory = accessoryOf(cell)) accessory->draw(painter, row, cell);
    const CellLayout layout = layOut(cell, row);
    // The rectangle is filled in only when the cell has an image, so this test also guards the
    // pointer used below.
    if (!layout.image.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(layout.image, cell.imageView()->image()->orientedQImage());
    }
    auto drawLine = [&painter](const CellTextLine& line) {
        painter.setFont(line.font);
        painter.setPen(line.color);
        painter.drawText(line.rect, int(line.alignment), line.text);
    };
    // The rectangle stays empty when there is no side detail, or when no width was left for it.
    if (!layout.sideDetail.rect.isEmpty()) drawLine(layout.sideDetail);
    for (const CellTextLine& line : layout.lines) drawLine(line);

    // The line under the row, inset like the text.
    if (separator)
        painter.fillRect(
            QRectF(row.left() + kMargin, row.bottom() - 0.5, row.width() - kMargin, 0.5),
            separatorColor());
    painter.restore();
}

bool TableCellPainter::isOnDetailButton(const UITableViewCell& cell, const QRectF& row,
                                        QPointF point) {
    // Only x is compared, so the caller must already know that the point lies in this row.
    return hasDetailButton(cell) && point.x() >= row.right() - kRowHeight;
}

bool TableCellPainter::hasDetailButton(const UITableViewCell& cell) {
    const Accessory* accessory = accessoryOf(cell);
    // Comparing the drawing function covers both detail types, and would cover a new table entry
    // that draws the same button.
    return accessory && accessory->draw == drawDetailButton;
}

}  // namespace uikit

namespace uikit {

// Tests x only, like isOnDetailButton. The zone is derived from the track that drawSwitch paints,
// so moving the track moves the zone with it.
bool TableCellPainter::isOnSwitch(const UITableViewCell& cell, const QRectF& row, QPointF point) {
    // The whole right end of the row, as wide as a finger, takes the click.
    return cell.accessoryType() == UITableViewCellAccessorySwitch &&
           point.x() >= switchTrack(row).left() - kMargin;
}

}  // namespace uikit
