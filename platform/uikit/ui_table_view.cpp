#include "platform/uikit/ui_table_view.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_image.h"
#include "platform/uikit/ui_window.h"

namespace {

SEL numberOfSectionsSel() {
    static SEL s = selector<"numberOfSectionsInTableView:">();
    return s;
}
SEL numberOfRowsSel() {
    static SEL s = selector<"tableView:numberOfRowsInSection:">();
    return s;
}
SEL cellForRowSel() {
    static SEL s = selector<"tableView:cellForRowAtIndexPath:">();
    return s;
}
SEL titleForHeaderSel() {
    static SEL s = selector<"tableView:titleForHeaderInSection:">();
    return s;
}
SEL heightForRowSel() {
    static SEL s = selector<"tableView:heightForRowAtIndexPath:">();
    return s;
}
SEL didSelectRowSel() {
    static SEL s = selector<"tableView:didSelectRowAtIndexPath:">();
    return s;
}
SEL accessoryTappedSel() {
    static SEL s = selector<"tableView:accessoryButtonTappedForRowWithIndexPath:">();
    return s;
}
SEL willDisplayCellSel() {
    static SEL s = selector<"tableView:willDisplayCell:forRowAtIndexPath:">();
    return s;
}

// The look of the two styles.
constexpr double kPlainHeaderHeight = 28;
constexpr double kGroupedTopSpace = 35;      // above the first section
constexpr double kGroupedSectionSpace = 18;  // above every other section
constexpr double kGroupedTitleSpace = 20;    // more for a section title
constexpr double kGroupedFooterSpace = 17;
constexpr int kAccessoryWidth = 44;  // the tap area of the detail button, at the row's end
constexpr int kMargin = 15;
constexpr int kDragDistance = 8;  // a press that moves further scrolls instead of tapping
constexpr size_t kMaximumPooledCells = 64;

using RowKey = std::pair<int64_t, int64_t>;  // section, row

struct Section {
    int64_t rows = 0;
    std::string title;
    double top = 0;     // where the section starts in the content
    double header = 0;  // the height above its first row
    double footer = 0;
    std::vector<double> rowTops;  // rows + 1 offsets when rows differ in height, else empty
    double rowsTop() const { return top + header; }
    double bottom(double uniformHeight) const {
        return rowsTop() + (rowTops.empty() ? double(rows) * uniformHeight : rowTops.back()) +
               footer;
    }
};

std::optional<RowKey> keyOf(const id& indexPath) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    if (!path) return std::nullopt;
    return RowKey{path->section(), path->row()};
}

// `text` broken into lines of at most `width`, at most `maximum` of them; the last one takes
// the rest of the text and ends in an ellipsis when it does not fit.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maximum) {
    QStringList lines;
    if (maximum <= 0 || width <= 0 || text.isEmpty()) return lines;
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() + 1 < maximum) {
                lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
                continue;
            }
            QString rest = paragraphs[p].mid(line.textStart());
            for (qsizetype q = p + 1; q < paragraphs.size(); ++q) rest += ' ' + paragraphs[q];
            lines << metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
            layout.endLayout();
            return lines;
        }
        layout.endLayout();
    }
    return lines;
}

}  // namespace

class UITableViewWidget;

struct UITableView::Private {
    UITableView* self = nullptr;
    QPointer<UITableViewWidget> widget;
    int64_t style = UITableViewStylePlain;
    std::weak_ptr<objc_object> dataSource;
    std::weak_ptr<objc_object> delegate;
    double rowHeight = 44;

    std::vector<Section> sections;
    double contentHeight = 0;
    bool layoutValid = false;
    bool layingOut = false;
    bool updatingCells = false;

    std::map<RowKey, std::shared_ptr<UITableViewCell>> visible;
    std::unordered_map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> pool;
    std::optional<RowKey> selected;
    std::optional<RowKey> pressed;  // drawn highlighted while the mouse is down on it

    id selfId() const { return self->weak_from_this().lock(); }

    int viewWidth() const;
    int viewHeight() const;
    double scrollOffset() const;
    void setScrollOffset(double offset);
    void updateScrollRange();

    bool valid(const RowKey& key) const {
        return key.first >= 0 && key.first < int64_t(sections.size()) && key.second >= 0 &&
               key.second < sections[size_t(key.first)].rows;
    }

    void ensureLayout();
    void invalidate() {
        layoutValid = false;
        for (auto& [key, cell] : visible) recycle(cell);
        visible.clear();
    }

    double rowTop(const RowKey& key) const {
        const Section& s = sections[size_t(key.first)];
        return s.rowsTop() +
               (s.rowTops.empty() ? double(key.second) * rowHeight : s.rowTops[size_t(key.second)]);
    }
    double rowHeightOf(const RowKey& key) const {
        const Section& s = sections[size_t(key.first)];
        if (s.rowTops.empty()) return rowHeight;
        return s.rowTops[size_t(key.second) + 1] - s.rowTops[size_t(key.second)];
    }
    // In the table's coordinates: the content scrolled.
    QRectF rowRect(const RowKey& key) const {
        return QRectF(0, rowTop(key) - scrollOffset(), viewWidth(), rowHeightOf(key));
    }

    size_t sectionAt(double contentY) const {
        auto it = std::upper_bound(sections.begin(), sections.end(), contentY,
                                   [](double y, const Section& s) { return y < s.top; });
        return it == sections.begin() ? 0 : size_t(it - sections.begin() - 1);
    }
    // The row at a height of the content; none over headers, footers and empty space.
    std::optional<RowKey> rowAtContentY(double y) const {
        if (sections.empty() || y < 0) return std::nullopt;
        const size_t s = sectionAt(y);
        const Section& section = sections[s];
        const double local = y - section.rowsTop();
        if (local < 0) return std::nullopt;
        int64_t row;
        if (section.rowTops.empty()) {
            row = int64_t(std::floor(local / rowHeight));
        } else {
            auto it = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), local);
            row = int64_t(it - section.rowTops.begin()) - 1;
        }
        if (row < 0 || row >= section.rows) return std::nullopt;
        return RowKey{int64_t(s), row};
    }
    std::optional<RowKey> rowAtPoint(QPointF point) const {
        if (point.x() < 0 || point.x() >= viewWidth()) return std::nullopt;
        return rowAtContentY(point.y() + scrollOffset());
    }
    // The rows on screen, in order.
    std::vector<RowKey> visibleKeys() const;

    std::shared_ptr<UITableViewCell> makeCell(const RowKey& key);
    void recycle(const std::shared_ptr<UITableViewCell>& cell);
    void updateVisibleCells();
    void select(const std::optional<RowKey>& key);

    void paint(QPainter& painter, const QRect& clip);
    void drawCell(QPainter& painter, const QRectF& rect, UITableViewCell& cell, bool highlighted,
                  bool lastInSection);
    void tap(QPoint point);
};

// The scrolling widget that draws the rows. Mouse events sent straight to it (as well as to its
// viewport) are taps.
class UITableViewWidget : public QAbstractScrollArea {
  public:
    UITableView::Private* table = nullptr;  // cleared when the table goes

    UITableViewWidget() {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(22);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        // Scrolling is drawn by the table; a thin indicator shows the position.
        indicatorTimer_.setSingleShot(true);
        indicatorTimer_.setInterval(700);
        QObject::connect(&indicatorTimer_, &QTimer::timeout, viewport(),
                         [this] { viewport()->update(); });
    }

  protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                mousePressEvent(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseButtonRelease:
                mouseReleaseEvent(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseMove:
                mouseMoveEvent(static_cast<QMouseEvent*>(event));
                return true;
            default:
                return QAbstractScrollArea::event(event);
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        if (!table) {
            painter.fillRect(event->rect(), Qt::white);
            return;
        }
        table->paint(painter, event->rect());
        if (indicatorTimer_.isActive()) paintIndicator(painter);
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        if (!table) return;
        table->updateScrollRange();
        table->updateVisibleCells();
    }

    void scrollContentsBy(int, int) override {
        indicatorTimer_.start();
        if (table) table->updateVisibleCells();
        viewport()->update();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !table) return;
        pressPosition_ = event->position().toPoint();
        pressOffset_ = verticalScrollBar()->value();
        dragging_ = false;
        mouseDown_ = true;
        table->pressed = table->rowAtPoint(event->position());
        viewport()->update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!mouseDown_ || !table) return;
        const QPoint delta = event->position().toPoint() - pressPosition_;
        if (!dragging_ && delta.manhattanLength() > kDragDistance) {
            dragging_ = true;
            table->pressed.reset();
        }
        if (dragging_) verticalScrollBar()->setValue(pressOffset_ - delta.y());
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !mouseDown_) return;
        mouseDown_ = false;
        if (!table) return;
        table->pressed.reset();
        viewport()->update();
        if (!dragging_) table->tap(event->position().toPoint());
        // The table may be gone now.
    }

  private:
    void paintIndicator(QPainter& painter) {
        const double content = table->contentHeight;
        const int height = viewport()->height();
        if (content <= height || height <= 0) return;
        const double length = std::max(36.0, height * height / content);
        const double top = (height - length) * table->scrollOffset() / (content - height);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 90));
        painter.drawRoundedRect(QRectF(viewport()->width() - 6, top + 2, 3, length - 4), 1.5, 1.5);
    }

    QPoint pressPosition_;
    int pressOffset_ = 0;
    bool dragging_ = false;
    bool mouseDown_ = false;
    QTimer indicatorTimer_;
};

// ---- Private

int UITableView::Private::viewWidth() const { return widget ? widget->width() : 0; }

int UITableView::Private::viewHeight() const { return widget ? widget->height() : 0; }

double UITableView::Private::scrollOffset() const {
    return widget ? widget->verticalScrollBar()->value() : 0;
}

void UITableView::Private::setScrollOffset(double offset) {
    if (!widget) return;
    ensureLayout();
    widget->verticalScrollBar()->setValue(int(std::lround(offset)));
}

void UITableView::Private::updateScrollRange() {
    if (!widget) return;
    QScrollBar* bar = widget->verticalScrollBar();
    const int maximum = std::max(0, int(std::ceil(contentHeight)) - viewHeight());
    bar->setPageStep(std::max(1, viewHeight()));
    bar->setRange(0, maximum);
}

void UITableView::Private::ensureLayout() {
    if (layoutValid || layingOut) return;
    layingOut = true;
    sections.clear();
    id me = selfId();
    id source = dataSource.lock();
    double y = 0;
    if (source) {
        int64_t count = 1;
        if (respondsToSelector(source, numberOfSectionsSel()))
            count = std::max<int64_t>(0, msgSend<int64_t>(source, numberOfSectionsSel(), me));
        const bool titles = respondsToSelector(source, titleForHeaderSel());
        const bool rows = respondsToSelector(source, numberOfRowsSel());
        id heights = delegate.lock();
        if (heights && !respondsToSelector(heights, heightForRowSel())) heights = nullptr;
        sections.reserve(size_t(count));
        for (int64_t s = 0; s < count; ++s) {
            Section section;
            section.top = y;
            if (rows)
                section.rows =
                    std::max<int64_t>(0, msgSend<int64_t>(source, numberOfRowsSel(), me, s));
            if (titles) section.title = msgSend<std::string>(source, titleForHeaderSel(), me, s);
            if (style == UITableViewStyleGrouped) {
                section.header = (s == 0 ? kGroupedTopSpace : kGroupedSectionSpace) +
                                 (section.title.empty() ? 0 : kGroupedTitleSpace);
                section.footer = kGroupedFooterSpace;
            } else {
                section.header = section.title.empty() ? 0 : kPlainHeaderHeight;
            }
            if (heights) {
                section.rowTops.resize(size_t(section.rows) + 1);
                double top = 0;
                for (int64_t r = 0; r < section.rows; ++r) {
                    section.rowTops[size_t(r)] = top;
                    double h = msgSend<double>(heights, heightForRowSel(), me,
                                               id(std::make_shared<NSIndexPath>(s, r)));
                    top += (h >= 0 && std::isfinite(h)) ? h : rowHeight;
                }
                section.rowTops[size_t(section.rows)] = top;
            }
            y = section.bottom(rowHeight);
            sections.push_back(std::move(section));
        }
    }
    contentHeight = y;
    layoutValid = true;
    layingOut = false;
    if (selected && !valid(*selected)) selected.reset();
    updateScrollRange();
}

std::vector<RowKey> UITableView::Private::visibleKeys() const {
    std::vector<RowKey> keys;
    if (sections.empty()) return keys;
    const double top = scrollOffset();
    const double bottom = top + viewHeight();
    for (size_t s = sectionAt(top); s < sections.size() && sections[s].top < bottom; ++s) {
        const Section& section = sections[s];
        if (section.rows == 0) continue;
        int64_t row = 0;
        if (auto first = rowAtContentY(std::max(top, section.rowsTop()));
            first && first->first == int64_t(s))
            row = first->second;
        else if (section.rowsTop() < top)
            continue;  // the section's rows are all above the screen
        for (; row < section.rows; ++row) {
            const RowKey key{int64_t(s), row};
            if (rowTop(key) >= bottom) break;
            keys.push_back(key);
        }
    }
    return keys;
}

std::shared_ptr<UITableViewCell> UITableView::Private::makeCell(const RowKey& key) {
    std::shared_ptr<UITableViewCell> cell;
    id source = dataSource.lock();
    if (source && respondsToSelector(source, cellForRowSel()))
        cell = msgSend<std::shared_ptr<UITableViewCell>>(
            source, cellForRowSel(), selfId(),
            id(std::make_shared<NSIndexPath>(key.first, key.second)));
    // A data source that gives no cell gets an empty row rather than a hole.
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "");
    return cell;
}

void UITableView::Private::recycle(const std::shared_ptr<UITableViewCell>& cell) {
    UITableView::attachCell(*cell, nullptr);
    if (cell->reuseIdentifier().empty()) return;
    cell->prepareForReuse();
    auto& pooled = pool[cell->reuseIdentifier()];
    if (pooled.size() < kMaximumPooledCells &&
        std::find(pooled.begin(), pooled.end(), cell) == pooled.end())
        pooled.push_back(cell);
}

void UITableView::Private::updateVisibleCells() {
    if (updatingCells || !widget) return;
    updatingCells = true;
    ensureLayout();
    const std::vector<RowKey> keys = visibleKeys();
    // Rows that left the screen give their cells to the pool first, so that the data source can
    // take them again for the rows that came in.
    for (auto it = visible.begin(); it != visible.end();) {
        if (!std::binary_search(keys.begin(), keys.end(), it->first)) {
            auto cell = std::move(it->second);
            it = visible.erase(it);
            recycle(cell);
        } else {
            ++it;
        }
    }
    id del = delegate.lock();
    for (const RowKey& key : keys) {
        auto found = visible.find(key);
        if (found != visible.end()) {
            found->second->setFrame(uikit::toCGRect(rowRect(key).toRect()));
            continue;
        }
        auto cell = makeCell(key);
        if (!layoutValid || !valid(key)) break;  // the data source reloaded meanwhile
        visible[key] = cell;
        UITableView::attachCell(*cell, self);
        cell->setSelected(selected == key);
        cell->setFrame(uikit::toCGRect(rowRect(key).toRect()));
        if (del && respondsToSelector(del, willDisplayCellSel()))
            msgSend(del, willDisplayCellSel(), selfId(), id(cell),
                    id(std::make_shared<NSIndexPath>(key.first, key.second)));
    }
    updatingCells = false;
}

void UITableView::Private::select(const std::optional<RowKey>& key) {
    if (selected) {
        if (auto it = visible.find(*selected); it != visible.end()) it->second->setSelected(false);
    }
    selected = key;
    if (selected) {
        if (auto it = visible.find(*selected); it != visible.end()) it->second->setSelected(true);
    }
    if (widget) widget->viewport()->update();
}

void UITableView::Private::paint(QPainter& painter, const QRect& clip) {
    const bool grouped = style == UITableViewStyleGrouped;
    painter.fillRect(clip, grouped ? uikit::groupedBackgroundColor() : QColor(Qt::white));
    updateVisibleCells();
    const double offset = scrollOffset();
    const double bottom = offset + viewHeight();
    const int width = viewWidth();

    // Headers, and the white band behind a grouped section's rows.
    for (size_t s = sections.empty() ? 0 : sectionAt(offset);
         s < sections.size() && sections[s].top < bottom; ++s) {
        const Section& section = sections[s];
        const double top = section.top - offset;
        if (grouped) {
            const double rowsHeight =
                section.bottom(rowHeight) - section.footer - section.rowsTop();
            if (rowsHeight > 0) {
                const QRectF band(0, section.rowsTop() - offset, width, rowsHeight);
                painter.fillRect(band, Qt::white);
                painter.fillRect(QRectF(0, band.top(), width, 0.5), uikit::separatorColor());
                painter.fillRect(QRectF(0, band.bottom() - 0.5, width, 0.5),
                                 uikit::separatorColor());
            }
            if (!section.title.empty()) {
                QFont font = uikit::systemFont(13);
                painter.setFont(font);
                painter.setPen(QColor(109, 109, 114));
                const QRectF area(kMargin, top, width - 2 * kMargin, section.header - 7);
                painter.drawText(
                    area, Qt::AlignLeft | Qt::AlignBottom,
                    QFontMetrics(font).elidedText(uikit::toQString(section.title).toUpper(),
                                                  Qt::ElideRight, int(area.width())));
            }
        } else if (section.header > 0) {
            const QRectF area(0, top, width, section.header);
            painter.fillRect(area, QColor(240, 240, 245));
            painter.fillRect(QRectF(0, area.bottom() - 0.5, width, 0.5), uikit::separatorColor());
            QFont font = uikit::systemFont(14, true);
            painter.setFont(font);
            painter.setPen(QColor(51, 51, 51));
            painter.drawText(area.adjusted(kMargin, 0, -kMargin, 0),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(font).elidedText(uikit::toQString(section.title),
                                                           Qt::ElideRight, width - 2 * kMargin));
        }
    }

    for (const auto& [key, cell] : visible) {
        const QRectF rect = rowRect(key);
        if (!rect.intersects(clip)) continue;
        const bool last = key.second + 1 == sections[size_t(key.first)].rows;
        drawCell(painter, rect, *cell, selected == key || pressed == key, last);
    }
}

void UITableView::Private::drawCell(QPainter& painter, const QRectF& rect, UITableViewCell& cell,
                                    bool highlighted, bool lastInSection) {
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, highlighted ? uikit::selectionColor() : QColor(Qt::white));
    painter.setRenderHint(QPainter::Antialiasing);

    double x = rect.left() + kMargin;
    double right = rect.right() - kMargin;
    const QPointF middle = rect.center();

    switch (cell.accessoryType()) {
        case UITableViewCellAccessoryDetailDisclosureButton:
        case 4: {  // the detail button alone
            const QPointF center(rect.right() - kAccessoryWidth / 2.0, middle.y());
            painter.setPen(QPen(uikit::tintColor(), 1.4));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(center, 10.5, 10.5);
            painter.setPen(Qt::NoPen);
            painter.setBrush(uikit::tintColor());
            painter.drawEllipse(QPointF(center.x(), center.y() - 5.2), 1.5, 1.5);
            painter.drawRoundedRect(QRectF(center.x() - 1.2, center.y() - 2.2, 2.4, 8.4), 1, 1);
            right = rect.right() - kAccessoryWidth;
            break;
        }
        case UITableViewCellAccessoryDisclosureIndicator: {
            const QPointF tip(rect.right() - kMargin - 1, middle.y());
            painter.setPen(
                QPen(QColor(199, 199, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF({tip + QPointF(-5, -6), tip, tip + QPointF(-5, 6)}));
            right = tip.x() - 14;
            break;
        }
        case UITableViewCellAccessoryCheckmark: {
            const QPointF base(rect.right() - kMargin - 14, middle.y());
            painter.setPen(QPen(uikit::tintColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF(
                {base + QPointF(0, 1), base + QPointF(4.5, 5.5), base + QPointF(13, -5.5)}));
            right = base.x() - 10;
            break;
        }
        default:
            break;
    }

    if (auto image = cell.imageView()->image()) {
        const QImage picture = image->orientedQImage();
        const double side = std::clamp(rect.height() - 12, 16.0, 40.0);
        QSizeF size = QSizeF(picture.size()).scaled(side, side, Qt::KeepAspectRatio);
        const QRectF target(x + (side - size.width()) / 2, middle.y() - size.height() / 2,
                            size.width(), size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
        x += side + 12;
    }
    const double textWidth = std::max(0.0, right - x);

    struct Line {
        QString text;
        QFont font;
        QColor color;
    };
    std::vector<Line> lines;
    const UILabel& title = *cell.textLabel();
    const UILabel& detail = *cell.detailTextLabel();
    const QFont titleFont = uikit::toQFont(title.font());
    const QFont detailFont = uikit::toQFont(detail.font());
    const bool sideDetail =
        cell.style() == UITableViewCellStyleValue1 || cell.style() == UITableViewCellStyleValue2;
    double detailWidth = 0;
    if (sideDetail && !detail.text().empty()) {
        // The detail text at the right end of the line, in grey.
        const QString text = uikit::toQString(detail.text());
        detailWidth =
            std::min(textWidth / 2, double(QFontMetrics(detailFont).horizontalAdvance(text)));
        painter.setFont(detailFont);
        painter.setPen(uikit::toQColor(detail.textColor()));
        painter.drawText(
            QRectF(right - detailWidth, rect.top(), detailWidth, rect.height()),
            Qt::AlignRight | Qt::AlignVCenter,
            QFontMetrics(detailFont).elidedText(text, Qt::ElideRight, int(detailWidth)));
        detailWidth += 8;
    }
    if (!title.text().empty())
        lines.push_back(
            {uikit::toQString(title.text()), titleFont, uikit::toQColor(title.textColor())});
    if (!sideDetail && !detail.text().empty())
        lines.push_back(
            {uikit::toQString(detail.text()), detailFont, uikit::toQColor(detail.textColor())});
    if (cell.summaryLines() > 0 && !cell.summaryText().empty()) {
        const QFont summaryFont = uikit::systemFont(12);
        for (const QString& line :
             wrapLines(uikit::toQString(cell.summaryText()), summaryFont, int(textWidth),
                       int(std::min<int64_t>(cell.summaryLines(), 1000))))
            lines.push_back({line, summaryFont, uikit::secondaryTextColor()});
    }

    constexpr double kLineGap = 2;
    double total = 0;
    for (const Line& line : lines) total += QFontMetrics(line.font).height() + kLineGap;
    total -= lines.empty() ? 0 : kLineGap;
    double y = rect.top() + std::max(3.0, (rect.height() - total) / 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const QFontMetrics metrics(line.font);
        const double width = i == 0 ? textWidth - detailWidth : textWidth;
        painter.setFont(line.font);
        painter.setPen(line.color);
        painter.drawText(QRectF(x, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(line.text, Qt::ElideRight, int(width)));
        y += metrics.height() + kLineGap;
    }

    // The line under the row: inset like the text, across the whole width under a grouped
    // section's last row (its band draws that one).
    if (!(lastInSection && style == UITableViewStyleGrouped))
        painter.fillRect(
            QRectF(rect.left() + kMargin, rect.bottom() - 0.5, rect.width() - kMargin, 0.5),
            uikit::separatorColor());
    painter.restore();
}

void UITableView::Private::tap(QPoint point) {
    // The delegate may let go of the table; it stays until the tap is handled.
    id keep = selfId();
    ensureLayout();
    const auto key = rowAtPoint(point);
    if (!key) return;
    auto indexPath = std::make_shared<NSIndexPath>(key->first, key->second);
    std::shared_ptr<UITableViewCell> cell;
    if (auto it = visible.find(*key); it != visible.end()) cell = it->second;
    const int64_t accessory = cell ? cell->accessoryType() : UITableViewCellAccessoryNone;
    const bool onAccessory =
        (accessory == UITableViewCellAccessoryDetailDisclosureButton || accessory == 4) &&
        point.x() >= viewWidth() - kAccessoryWidth;
    id del = delegate.lock();
    if (onAccessory) {
        if (del && respondsToSelector(del, accessoryTappedSel()))
            msgSend(del, accessoryTappedSel(), keep, id(indexPath));
        return;
    }
    select(key);
    if (widget) widget->viewport()->repaint();
    if (del && respondsToSelector(del, didSelectRowSel()))
        msgSend(del, didSelectRowSel(), keep, id(indexPath));
}

// ---- UITableView

Class* UITableView::objcClass() {
    static Class* const cls = objc_defineClass(
        "UITableView", UIView::objcClass(),
        {{"reloadData", imp_implementationWithMethod(&UITableView::reloadData)},
         {"rowHeight", imp_implementationWithMethod(&UITableView::rowHeight)},
         {"deselectRowAtIndexPath:animated:",
          imp_implementationWithMethod(&UITableView::deselectRowAtIndexPathAnimated)},
         {"indexPathForSelectedRow", imp_implementationWithFunction([](const id& self, SEL) -> id {
              auto* table = dynamic_cast<UITableView*>(self.get());
              return table ? table->indexPathForSelectedRow() : nullptr;
          })}});
    return cls;
}

UITableView::UITableView(CGRect frame, int64_t style)
    : UIView(new UITableViewWidget, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->self = this;
    d_->style = style;
    d_->widget = static_cast<UITableViewWidget*>(widget());
    d_->widget->table = d_.get();
}

UITableView::~UITableView() {
    if (d_->widget) d_->widget->table = nullptr;
    for (auto& [key, cell] : d_->visible) attachCell(*cell, nullptr);
}

void UITableView::attachCell(UITableViewCell& cell, UITableView* table) { cell.setTable(table); }

void UITableView::cellContentChanged() {
    if (d_->widget && !d_->updatingCells) d_->widget->viewport()->update();
}

int64_t UITableView::style() const { return d_->style; }

id UITableView::dataSource() const { return d_->dataSource.lock(); }

void UITableView::setDataSource(const id& dataSource) {
    d_->dataSource = dataSource;
    reloadData();
}

id UITableView::delegate() const { return d_->delegate.lock(); }

void UITableView::setDelegate(const id& delegate) {
    d_->delegate = delegate;
    d_->invalidate();
    if (d_->widget) d_->widget->viewport()->update();
}

void UITableView::reloadData() {
    d_->invalidate();
    d_->selected.reset();
    if (d_->widget) d_->widget->viewport()->update();
}

double UITableView::rowHeight() const { return d_->rowHeight; }

void UITableView::setRowHeight(double height) {
    if (!(height > 0)) return;
    d_->rowHeight = height;
    d_->invalidate();
    if (d_->widget) d_->widget->viewport()->update();
}

int64_t UITableView::numberOfSections() {
    d_->ensureLayout();
    return int64_t(d_->sections.size());
}

int64_t UITableView::numberOfRowsInSection(int64_t section) {
    d_->ensureLayout();
    if (section < 0 || section >= int64_t(d_->sections.size())) return 0;
    return d_->sections[size_t(section)].rows;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const id& indexPath) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->valid(*key)) return nullptr;
    if (auto it = d_->visible.find(*key); it != d_->visible.end()) return it->second;
    auto cell = d_->makeCell(*key);
    if (d_->layoutValid && d_->valid(*key))
        cell->setFrame(uikit::toCGRect(d_->rowRect(*key).toRect()));
    return cell;
}

CGRect UITableView::rectForRowAtIndexPath(const id& indexPath) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->valid(*key)) return CGRectZero;
    const QRectF rect = d_->rowRect(*key);
    return CGRectMake(rect.x(), rect.y(), rect.width(), rect.height());
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    d_->ensureLayout();
    auto key = d_->rowAtPoint(QPointF(point.x, point.y));
    if (!key) return nullptr;
    return std::make_shared<NSIndexPath>(key->first, key->second);
}

std::vector<std::shared_ptr<NSIndexPath>> UITableView::indexPathsForVisibleRows() {
    d_->updateVisibleCells();
    std::vector<std::shared_ptr<NSIndexPath>> paths;
    for (const auto& [key, cell] : d_->visible)
        paths.push_back(std::make_shared<NSIndexPath>(key.first, key.second));
    return paths;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    d_->updateVisibleCells();
    std::vector<std::shared_ptr<UITableViewCell>> cells;
    for (const auto& [key, cell] : d_->visible) cells.push_back(cell);
    return cells;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
    auto it = d_->pool.find(identifier);
    if (it == d_->pool.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    return cell;
}

void UITableView::selectRowAtIndexPath(const id& indexPath, bool animated, int64_t scrollPosition) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->valid(*key)) {
        d_->select(std::nullopt);
        return;
    }
    d_->select(key);
    if (scrollPosition != UITableViewScrollPositionNone)
        scrollToRowAtIndexPath(indexPath, scrollPosition, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const id& indexPath, bool) {
    auto key = keyOf(indexPath);
    if (key && d_->selected == key) d_->select(std::nullopt);
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForSelectedRow() {
    d_->ensureLayout();
    if (!d_->selected) return nullptr;
    return std::make_shared<NSIndexPath>(d_->selected->first, d_->selected->second);
}

void UITableView::scrollToRowAtIndexPath(const id& indexPath, int64_t scrollPosition, bool) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->valid(*key)) return;
    const double top = d_->rowTop(*key);
    const double height = d_->rowHeightOf(*key);
    const double view = d_->viewHeight();
    const double offset = d_->scrollOffset();
    double target = offset;
    switch (scrollPosition) {
        case UITableViewScrollPositionTop:
            target = top;
            break;
        case UITableViewScrollPositionMiddle:
            target = top - (view - height) / 2;
            break;
        case UITableViewScrollPositionBottom:
            target = top + height - view;
            break;
        default:
            if (top < offset)
                target = top;
            else if (top + height > offset + view)
                target = top + height - view;
            break;
    }
    d_->setScrollOffset(target);
}

CGPoint UITableView::contentOffset() const { return CGPointMake(0, d_->scrollOffset()); }

void UITableView::setContentOffset(CGPoint offset) { d_->setScrollOffset(offset.y); }

CGSize UITableView::contentSize() {
    d_->ensureLayout();
    return CGSizeMake(d_->viewWidth(), d_->contentHeight);
}

// ---- UITableViewController

Class* UITableViewController::objcClass() {
    static Class* const cls =
        objc_defineClass("UITableViewController", UIViewController::objcClass());
    return cls;
}

UITableViewController::UITableViewController(int64_t style) : style_(style) {
    object_setClass(this, objcClass());
}

UITableViewController::~UITableViewController() = default;

std::shared_ptr<UITableView> UITableViewController::tableView() {
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::loadView() {
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->bounds(), style_);
    if (id self = weak_from_this().lock()) {
        table->setDataSource(self);
        table->setDelegate(self);
    }
    setView(table);
}
