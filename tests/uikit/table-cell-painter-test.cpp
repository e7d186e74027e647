// The cell painter's two answers agree: a row of the height it asks for holds every line it
// draws with its padding above and below, and no more, for every kind of cell content.

#include "platform/uikit/table_cell_painter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <memory>
#include <ostream>
#include <string>

#include "tests/support/png.h"
#include "tests/support/uikit_fixture.h"

using ::testing::EndsWith;
using uikit::TableCellPainter;

namespace {

// Has no line break, so it counts as one paragraph and takes more lines only by wrapping.
const std::string kLongText =
    "Modified 3 March 2014 at 18:02 by the camera roll export, owner mobile, group mobile, "
    "permissions rw-r--r--, kept in the shared media folder of the device since the last backup "
    "was taken, with two older copies in the same folder";

// `count` paragraphs of long text: more than ten lines even on a pad.
std::string paragraphs(int count) {
    // Breaks stand between the paragraphs and not after the last: a count of 6 gives five of them.
    // A count below 1 still gives one paragraph.
    std::string text = kLongText;
    for (int i = 1; i < count; ++i) text += "\n" + kLongText;
    return text;
}

// One kind of cell together with the layout expected for it; makeCell turns the first part into a
// cell, and the parameterized test checks the rest.
struct Content {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int64_t style;
    std::string title;
    std::string detail;
    std::string summary;
    int64_t summaryLines;
    int64_t accessory;
    bool image;
    // Title, detail and summary lines together, empty ones left out: the long log has 1 + 1 + 10 =
    // 12. In the value styles the detail stands at the side, so a title with two summary lines
    // makes 3.
    size_t lines;  // drawn top to bottom, the side detail not counted
    bool sideDetail;
};

// GoogleTest finds this by argument lookup and prints the name in messages, not the bytes of the
// struct.
void PrintTo(const Content& content, std::ostream* out) { *out << content.name; }

// Other tests take entries 3 and 4 by index, so new entries belong at the end.
const Content kContents[] = {
    {"Empty", UITableViewCellStyleDefault, "", "", "", 0, UITableViewCellAccessoryNone, false, 0,
     false},
    {"TitleOnly", UITableViewCellStyleDefault, "notes.txt", "", "", 0, UITableViewCellAccessoryNone,
     false, 1, false},
    {"SubtitleWithIcon", UITableViewCellStyleSubtitle, "notes.txt", "12 KB - Regular File", "", 0,
     UITableViewCellAccessoryDetailDisclosureButton, true, 2, false},
    {"ThreeSummaryParagraphs", UITableViewCellStyleSubtitle, "notes.txt", "12 KB",
     "Created: today\nLast Modified: today\nFile Posix Permissions: 644", 3,
     UITableViewCellAccessoryNone, true, 5, false},
    {"TenSummaryLinesOfLongText", UITableViewCellStyleSubtitle, "install.log",
     "File Content:", paragraphs(6), 10, UITableViewCellAccessoryNone, true, 12, false},
    {"SummaryLinesWithoutSummaryText", UITableViewCellStyleSubtitle, "DCIM", "4 KB", "", 3,
     UITableViewCellAccessoryDisclosureIndicator, false, 2, false},
    {"ValueStyleDetailAtTheSide", UITableViewCellStyleValue1, "Hidden files", "Off", "", 0,
     UITableViewCellAccessoryCheckmark, false, 1, true},
    {"ValueStyleWithASummary", UITableViewCellStyleValue2, "Account", "me@example.com",
     "first\nsecond", 2, UITableViewCellAccessoryNone, false, 3, true},
};

// Serves parameterized and plain tests alike. The plain ones have no parameter and must not call
// GetParam(); they start from an entry of kContents or build their own cell.
class TableCellPainterTest : public UIKitTest, public testing::WithParamInterface<Content> {
  protected:
    static std::shared_ptr<UITableViewCell> makeCell(const Content& c) {
        auto cell = std::make_shared<UITableViewCell>(c.style, "Cell");
        cell->textLabel()->setText(c.title);
        cell->detailTextLabel()->setText(c.detail);
        cell->setSummaryText(c.summary);
        cell->setSummaryLines(c.summaryLines);
        cell->setAccessoryType(c.accessory);
        if (c.image)
            cell->imageView()->setImage(UIImage::imageWithData(makePNG(64, 64, 0x336699ff)));
        return cell;
    }
};

TEST_P(TableCellPainterTest, ARowOfTheHeightAskedForHoldsEveryLineWithThePaddingAroundThem) {
    const Content& c = GetParam();
    auto cell = makeCell(c);
    // The height is asked for without a width, so the one answer has to serve the narrow and the
    // wide row below.
    const double height = TableCellPainter::heightForCell(*cell);
    EXPECT_GE(height, TableCellPainter::kRowHeight);
    for (double width : {320.0, 768.0}) {
        SCOPED_TRACE(width);
        // Starts at 100 rather than 0, so a layout that forgets the row's own position fails the
        // checks.
        const QRectF row(0, 100, width, height);
        const uikit::CellLayout layout = TableCellPainter::layOut(*cell, row);
        // Asserted, not just expected: the checks that follow make little sense on the wrong set
        // of lines.
        ASSERT_EQ(layout.lines.size(), c.lines);
        for (const uikit::CellTextLine& line : layout.lines) {
            EXPECT_GE(line.rect.top(), row.top() + TableCellPainter::kPadding)
                << line.text.toStdString();
            EXPECT_LE(line.rect.bottom(), row.bottom() - TableCellPainter::kPadding)
                << line.text.toStdString();
            EXPECT_GE(line.rect.left(), row.left() + TableCellPainter::kMargin);
            EXPECT_LE(line.rect.right(), row.right() - TableCellPainter::kMargin);
        }
        // Lines follow one another without overlapping.
        for (size_t i = 1; i < layout.lines.size(); ++i)
            EXPECT_GE(layout.lines[i].rect.top(), layout.lines[i - 1].rect.bottom());
        // A row taller than the least height is no taller than its lines need (up to the
        // rounding to whole points).
        if (height > TableCellPainter::kRowHeight) {
            // Calling front() or back() on an empty vector is undefined, so the test must stop
            // here first.
            ASSERT_FALSE(layout.lines.empty());
            EXPECT_LE(layout.lines.front().rect.top() - row.top(), TableCellPainter::kPadding + 1);
            EXPECT_LE(row.bottom() - layout.lines.back().rect.bottom(),
                      TableCellPainter::kPadding + 1);
        }
        // The side detail is not among the lines; an empty rectangle says that there is none.
        EXPECT_EQ(layout.sideDetail.rect.isEmpty(), !c.sideDetail);
        if (c.image) {
            EXPECT_TRUE(row.contains(layout.image));
            if (!layout.lines.empty()) {
                // Text has to begin to the right of the image, so the two never share a column.
                EXPECT_GT(layout.lines.front().rect.left(), layout.image.right());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, TableCellPainterTest, testing::ValuesIn(kContents),
                         [](const testing::TestParamInfo<Content>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TableCellPainterTest, TextThatDoesNotFitItsLinesEndsInAnEllipsis) {
    // Six long paragraphs for ten summary lines, far more than 320 points of width can hold.
    Content c = kContents[4];
    auto cell = makeCell(c);
    const uikit::CellLayout layout =
        TableCellPainter::layOut(*cell, QRectF(0, 0, 320, TableCellPainter::heightForCell(*cell)));
    // Title and subtitle, then the ten summary lines, all of them used.
    ASSERT_EQ(layout.lines.size(), 12u);
    EXPECT_THAT(layout.lines.back().text.toStdString(), EndsWith("\u2026"));
    EXPECT_EQ(layout.lines.front().text.toStdString(), "install.log");
}

TEST_F(TableCellPainterTest, InANarrowRowEverySummaryParagraphStartsALineAndNoneIsCut) {
    const QStringList paragraphs = {"Created: Dec 16, 2026 20:49",
                                    "Last Modified: Mar 18, 2014 03:28",
                                    "File Posix Permissions: 644"};
    // The entry with three summary lines, given longer paragraphs. The detail button takes further
    // width from the text, which makes the narrow rows harder.
    Content c = kContents[3];
    c.summary = paragraphs.join('\n').toStdString();
    c.accessory = UITableViewCellAccessoryDetailDisclosureButton;
    auto cell = makeCell(c);
    // Computed once for all widths: a narrow row shortens its paragraphs and does not grow.
    const double height = TableCellPainter::heightForCell(*cell);
    for (double width : {160.0, 240.0, 320.0, 768.0}) {
        SCOPED_TRACE(width);
        const QRectF row(0, 0, width, height);
        const uikit::CellLayout layout = TableCellPainter::layOut(*cell, row);
        ASSERT_EQ(layout.lines.size(), 5u) << "title, subtitle, three summary lines";
        for (int i = 0; i < 3; ++i) {
            const uikit::CellTextLine& line = layout.lines[size_t(2 + i)];
            const std::string drawn = line.text.toStdString();
            const std::string paragraph = paragraphs[i].toStdString();
            // The whole paragraph, or its start and an ellipsis.
            if (drawn != paragraph) {
                ASSERT_THAT(drawn, EndsWith("\u2026"));
                // The ellipsis takes three bytes in UTF-8, which are cut off before comparing; the
                // assertion above guarantees that they are there. rfind with position 0 can match
                // just at the start, so "File Posix" passes for "File Posix Permissions: 644" and
                // "Posix" would not.
                EXPECT_EQ(paragraph.rfind(drawn.substr(0, drawn.size() - 3), 0), 0u) << drawn;
            }
            // The text must fit its rectangle in the line's own font, so a shortened line is
            // measured with its ellipsis.
            EXPECT_LE(QFontMetrics(line.font).horizontalAdvance(line.text), line.rect.width());
            EXPECT_LE(line.rect.bottom(), row.bottom() - TableCellPainter::kPadding);
        }
    }
    // Wide enough, every paragraph shows whole.
    const uikit::CellLayout wide = TableCellPainter::layOut(*cell, QRectF(0, 0, 768, height));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wide.lines[size_t(2 + i)].text, paragraphs[i]);
}

TEST_F(TableCellPainterTest, LinesLeftOverGoToTheParagraphsThatWrapInOrder) {
    // Two short paragraphs and ten lines: the long first one wraps onto the lines the second
    // does not need, which still starts a line of its own.
    Content c = kContents[4];
    // Two paragraphs share ten lines. One is kept for "last line", so the long paragraph may use
    // up to nine.
    c.summary = kLongText + "\nlast line";
    auto cell = makeCell(c);
    const uikit::CellLayout layout =
        TableCellPainter::layOut(*cell, QRectF(0, 0, 320, TableCellPainter::heightForCell(*cell)));
    // Six means title, subtitle, at least three lines of the long paragraph and the last line;
    // twelve is the two upper lines with all ten summary lines.
    ASSERT_GE(layout.lines.size(), 6u);
    ASSERT_LE(layout.lines.size(), 12u);
    EXPECT_EQ(layout.lines.back().text.toStdString(), "last line");
    std::string first;
    // Skips the title and subtitle at the front and the last line at the end. With eight lines,
    // indices 2 to 6 are joined. Single spaces restore the text exactly, so a wrapped line must
    // not keep the space it was broken at.
    for (size_t i = 2; i + 1 < layout.lines.size(); ++i) {
        if (i > 2) first += ' ';
        first += layout.lines[i].text.toStdString();
    }
    EXPECT_EQ(first, kLongText) << "the first paragraph whole, over several lines";
}

// A cell titled with one character, as a row draws it.
QImage drawnTitle(const QString& character) {
    UITableViewCell cell(UITableViewCellStyleDefault, "");
    cell.textLabel()->setText(character.toStdString());
    QImage image(80, 44, QImage::Format_ARGB32);
    QPainter painter(&image);
    // The row fills the whole 80 by 44 image, so two results can be compared pixel for pixel.
    TableCellPainter::paint(painter, QRectF(0, 0, 80, 44), cell, false, false);
    return image;
}

TEST_F(TableCellPainterTest, NamesInAnyScriptAreDrawnWithTheirOwnGlyphsNotEmptyBoxes) {
    // A code point no font has: what a missing glyph looks like.
    const QImage missing = drawnTitle(QString(QChar(0x0378)));
    struct Script {
        const char* name;
        const char* letters;
    };
    for (const Script& script :
         {Script{"Japanese", "日本語メモ"}, Script{"Chinese", "中文件夹"},
          Script{"Korean", "한국어"}, Script{"Thai", "กขค"}, Script{"Devanagari", "कखग"},
          Script{"Arabic", "عرب"}, Script{"Hebrew", "עבר"}, Script{"Greek", "αβγ"}}) {
        SCOPED_TRACE(script.name);
        // Holds the pictures of one script. Each new letter is compared with those before it, so a
        // script's sample must not repeat a letter.
        std::vector<QImage> drawn;
        // Goes through UTF-16 units. The letters used here each fit in one unit; a character
        // needing a surrogate pair would be split in two.
        for (const QChar letter : QString::fromUtf8(script.letters)) {
            drawn.push_back(drawnTitle(QString(letter)));
            EXPECT_NE(drawn.back(), missing) << QString(letter).toStdString();
            // Boxes would all look alike; letters differ.
            for (size_t i = 0; i + 1 < drawn.size(); ++i) EXPECT_NE(drawn[i], drawn.back());
        }
    }
}

TEST_F(TableCellPainterTest, OnlyTheDetailButtonsTakeTheTapAtTheRowsRightEnd) {
    // Spans y from 44 to 104, so the points at 70 and 100 are inside it, and a row not starting at
    // 0 is covered too.
    const QRectF row(0, 44, 320, 60);
    struct Case {
        int64_t accessory;
        bool takesTheTap;
    };
    for (const Case& c : {Case{UITableViewCellAccessoryDetailDisclosureButton, true},
                          Case{UITableViewCellAccessoryDetailButton, true},
                          Case{UITableViewCellAccessoryDisclosureIndicator, false},
                          Case{UITableViewCellAccessoryCheckmark, false},
                          Case{UITableViewCellAccessoryNone, false}}) {
        UITableViewCell cell(UITableViewCellStyleDefault, "");
        cell.setAccessoryType(c.accessory);
        // The button's area is the last 44 points of the row: x = 276 is its first column and 319
        // its last, while 275 already belongs to the row.
        EXPECT_EQ(TableCellPainter::isOnDetailButton(cell, row, QPointF(320 - 44, 70)),
                  c.takesTheTap)
            << c.accessory;
        EXPECT_EQ(TableCellPainter::isOnDetailButton(cell, row, QPointF(319, 100)), c.takesTheTap)
            << c.accessory;
        // Expected for all five accessories, since a tap left of that strip must select the row
        // even when there is a button.
        EXPECT_FALSE(TableCellPainter::isOnDetailButton(cell, row, QPointF(320 - 45, 70)))
            << c.accessory;
    }
}

}  // namespace
