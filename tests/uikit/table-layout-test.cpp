// Where a table's rows and headers lie, with no widget: the sections of a plain and a grouped
// table, rows of their own heights, the row under a point and the rows a window shows.

#include "platform/uikit/table_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using uikit::TableLayout;
using uikit::TableRow;
using uikit::TableSectionContent;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Four sections: three rows of the table's height under a title; an empty titled section; two
// rows of their own heights, one of them negative; two rows under a title, one not a number.
std::vector<TableSectionContent> sections() {
    // Each entry is a row count, a title and the rows' own heights. An empty list of heights gives
    // each row the table's height.
    return {{3, "Files", {}}, {0, "Empty", {}}, {2, "", {10, -1}}, {2, "Later", {kNaN, 30}}};
}

// Where a row is in the content: its top and its height.
struct RowPlace {
    TableRow row;
    double top;
    double height;
};

struct Style {
    const char* name;
    bool grouped;
    // Per section: top, header, rows top, rows bottom, footer.
    std::vector<std::vector<double>> geometry;
    // Section 1 has no rows, so the entries go from section 0 straight to section 2.
    std::vector<RowPlace> rows;
    double contentHeight;
};

void PrintTo(const Style& style, std::ostream* out) { *out << style.name; }

// With a table height of 44, a plain header is 28 under a title and 0 without one, and there are
// no footers. The third section starts at 188 and holds 10 and 44, since -1 falls back to 44, so
// it ends at 242. A grouped table adds 17 after each section and makes headers 55 for the first,
// 38 for a later titled one and 18 without a title: the first section takes 55 + 132 + 17 = 204,
// where the second begins.
const Style kStyles[] = {
    {"Plain",
     false,
     {{0, 28, 28, 160, 0}, {160, 28, 188, 188, 0}, {188, 0, 188, 242, 0}, {242, 28, 270, 344, 0}},
     {{{0, 0}, 28, 44},
      {{0, 1}, 72, 44},
      {{0, 2}, 116, 44},
      {{2, 0}, 188, 10},
      {{2, 1}, 198, 44},
      {{3, 0}, 270, 44},
      {{3, 1}, 314, 30}},
     344},
    {"Grouped",
     true,
     {{0, 55, 55, 187, 17},
      {204, 38, 242, 242, 17},
      {259, 18, 277, 331, 17},
      {348, 38, 386, 460, 17}},
     {{{0, 0}, 55, 44},
      {{0, 1}, 99, 44},
      {{0, 2}, 143, 44},
      {{2, 0}, 277, 10},
      {{2, 1}, 287, 44},
      {{3, 0}, 386, 44},
      {{3, 1}, 430, 30}},
     477},
};

class TableLayoutStyles : public testing::TestWithParam<Style> {};

TEST_P(TableLayoutStyles, SectionsAndRowsFollowOneAnotherDownTheContent) {
    const Style& style = GetParam();
    const TableLayout layout(sections(), 44, style.grouped);
    ASSERT_EQ(layout.numberOfSections(), 4);
    EXPECT_EQ(layout.contentHeight(), style.contentHeight);
    for (int64_t s = 0; s < 4; ++s) {
        const uikit::TableSectionGeometry at = layout.section(s);
        // The values are small whole numbers, which a double holds exactly, so they are compared
        // without a tolerance.
        EXPECT_THAT((std::vector<double>{at.top, at.header, at.rowsTop, at.rowsBottom, at.footer}),
                    ElementsAreArray(style.geometry[size_t(s)]))
            << "section " << s;
    }
    for (const RowPlace& place : style.rows) {
        SCOPED_TRACE(testing::Message() << place.row.first << "." << place.row.second);
        ASSERT_TRUE(layout.contains(place.row));
        EXPECT_EQ(layout.rowTop(place.row), place.top);
        EXPECT_EQ(layout.rowHeight(place.row), place.height);
        // Scrolled by 20 in a table 320 wide.
        const CGRect rect = layout.rectForRow(place.row, 320, 20);
        // Scrolling moves the rows up: the first plain row, at 28 in the content, is at 8 in a
        // table scrolled by 20. The width is the table's own.
        EXPECT_TRUE(CGRectEqualToRect(rect, CGRectMake(0, place.top - 20, 320, place.height)));
        // The middle of the row finds it, in the content and on the scrolled table.
        EXPECT_EQ(layout.rowAtContentY(place.top + place.height / 2), place.row);
        EXPECT_EQ(layout.rowAtPoint(CGPointMake(160, CGRectGetMidY(rect)), 320, 20), place.row);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, TableLayoutStyles, testing::ValuesIn(kStyles),
                         [](const testing::TestParamInfo<Style>& info) {
                             return std::string(info.param.name);
                         });

TEST(TableLayout, SectionsAndRowsThatDoNotExistHaveNoPlace) {
    const TableLayout layout(sections(), 44, false);
    // An empty section and one that does not exist both answer 0 rows, and a negative index is as
    // harmless as one past the end.
    EXPECT_EQ(layout.numberOfRows(1), 0);
    EXPECT_EQ(layout.numberOfRows(4), 0);
    EXPECT_EQ(layout.numberOfRows(-1), 0);
    EXPECT_EQ(layout.title(0), "Files");
    EXPECT_EQ(layout.title(4), "");
    // In turn: a row in the empty section, one past the last row of a section, one past the last
    // section, and a negative section and row.
    for (const TableRow& row :
         {TableRow{1, 0}, TableRow{0, 3}, TableRow{4, 0}, TableRow{-1, 0}, TableRow{0, -1}}) {
        EXPECT_FALSE(layout.contains(row));
        EXPECT_TRUE(CGRectEqualToRect(layout.rectForRow(row, 320, 0), CGRectZero));
    }
    EXPECT_EQ(TableLayout().contentHeight(), 0);
    // Even 0 is outside a content of height 0, because a row holds its top edge but not its bottom
    // one.
    EXPECT_EQ(TableLayout().rowAtContentY(0), std::nullopt);
}

TEST(TableLayout, HeightsThatAreNotUsableCountAsTheTablesRowHeight) {
    // Negative, not-a-number and infinite heights become 50 while 0 is kept as a real height. The
    // section has no title and so no header, which leaves 3 * 50 + 0 = 150.
    const TableLayout layout({{4, "", {-0.5, kNaN, kInfinity, 0}}}, 50, false);
    EXPECT_EQ(layout.rowHeight({0, 0}), 50);
    EXPECT_EQ(layout.rowHeight({0, 1}), 50);
    EXPECT_EQ(layout.rowHeight({0, 2}), 50);
    EXPECT_EQ(layout.rowHeight({0, 3}), 0);
    EXPECT_EQ(layout.contentHeight(), 150);
}

TEST(TableLayout, APointOverAHeaderAFooterOrNoContentHasNoRow) {
    const TableLayout plain(sections(), 44, false);
    const TableLayout grouped(sections(), 44, true);
    struct Case {
        const char* what;
        // Only a reference, so both layouts have to be declared before the cases and outlive them.
        const TableLayout& layout;
        CGPoint point;
        std::optional<TableRow> row;
    };
    // A row holds its top edge but not its bottom one: the first plain row runs from 28 up to but
    // not including 72, so 71.9 is in it and 72 is in the next. The width works alike, with 320
    // already outside. In the grouped table the first section's rows end at 187, so 186 hits its
    // last row and 190 the footer.
    const Case cases[] = {
        {"the first header", plain, {10, 5}, std::nullopt},
        {"the top edge of the first row", plain, {10, 28}, TableRow{0, 0}},
        {"the last point of a row", plain, {10, 71.9}, TableRow{0, 0}},
        {"the top edge of the next row", plain, {10, 72}, TableRow{0, 1}},
        {"an empty section's header", plain, {10, 170}, std::nullopt},
        {"the row right under an empty section", plain, {10, 188}, TableRow{2, 0}},
        {"a later header", plain, {10, 250}, std::nullopt},
        {"the last row", plain, {10, 343}, TableRow{3, 1}},
        {"under the content", plain, {10, 344}, std::nullopt},
        {"above the content", plain, {10, -1}, std::nullopt},
        {"left of the table", plain, {-1, 50}, std::nullopt},
        {"right of the table", plain, {320, 50}, std::nullopt},
        {"a grouped section's space", grouped, {10, 40}, std::nullopt},
        {"a grouped section's footer", grouped, {10, 190}, std::nullopt},
        {"a grouped row", grouped, {10, 190 - 4}, TableRow{0, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.layout.rowAtPoint(c.point, 320, 0), c.row) << c.what;
    // Scrolled, a point finds the row that is under it now.
    EXPECT_EQ(plain.rowAtPoint({10, 50}, 320, 100), (TableRow{0, 2}));
}

TEST(TableLayout, AWindowShowsTheRowsAndSectionsThatMeetIt) {
    const TableLayout layout(sections(), 44, false);
    struct Case {
        const char* what;
        double top;
        double height;
        std::vector<TableRow> rows;
        // A section is listed when any part of it meets the window, its header included, so it can
        // appear here without a single row.
        std::vector<int64_t> sections;
    };
    // The bottom of the window is left out as well: from 72 with a height of 44 it ends at 116,
    // where row 0.2 starts, and shows row 0.1 alone. From 150 to 200 it meets the end of row 0.2,
    // the header of the empty section, and the first two rows under that.
    const Case cases[] = {
        {"the top", 0, 100, {{0, 0}, {0, 1}}, {0}},
        {"across an empty section", 150, 50, {{0, 2}, {2, 0}, {2, 1}}, {0, 1, 2}},
        {"a row's bottom edge is not in the window", 72, 44, {{0, 1}}, {0}},
        {"a header only", 245, 20, {}, {3}},
        {"past the end", 250, 1000, {{3, 0}, {3, 1}}, {3}},
        {"under the content", 400, 100, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(layout.visibleRows(c.top, c.height), ElementsAreArray(c.rows)) << c.what;
        EXPECT_THAT(layout.visibleSections(c.top, c.height), ElementsAreArray(c.sections))
            << c.what;
    }
    EXPECT_THAT(TableLayout().visibleRows(0, 500), IsEmpty());
}

TEST(TableLayout, KeysMoveAcrossSectionsPastEmptyOnesAndStopAtTheEnds) {
    const TableLayout layout(sections(), 44, false);
    EXPECT_EQ(layout.firstRow(), (TableRow{0, 0}));
    EXPECT_EQ(layout.lastRow(), (TableRow{3, 1}));
    struct Case {
        const char* what;
        TableRow from;
        int64_t steps;
        TableRow to;
    };
    // Steps count rows that exist, so headers and empty sections cost nothing: four up from 3.0
    // goes through 2.1, 2.0 and 0.2 to 0.1. A move past either end stops at the last row in that
    // direction.
    const Case cases[] = {
        {"down within a section", {0, 0}, 1, {0, 1}},
        {"down over an empty section", {0, 2}, 1, {2, 0}},
        {"up over an empty section", {2, 0}, -1, {0, 2}},
        {"down from the last row", {3, 1}, 1, {3, 1}},
        {"up from the first row", {0, 0}, -1, {0, 0}},
        {"far down", {0, 1}, 100, {3, 1}},
        {"several up across sections", {3, 0}, -4, {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout.rowMovedBy(c.from, c.steps), c.to) << c.what;

    // Empty sections alone have no row to go to.
    const TableLayout empty({{0, "A", {}}, {0, "B", {}}}, 44, false);
    // Having sections is not enough; callers must expect no value here, just as for a layout
    // without content.
    EXPECT_EQ(empty.firstRow(), std::nullopt);
    EXPECT_EQ(empty.lastRow(), std::nullopt);
}

TEST(TableLayout, APageIsTheFarthestRowThatShowsWithTheCurrentOne) {
    // Rows (plain): 0.0 at 28, 0.1 at 72, 0.2 at 116 (44 each), 2.0 at 188 (10), 2.1 at 198
    // (44), 3.0 at 270 (44), 3.1 at 314 (30).
    const TableLayout layout(sections(), 44, false);
    struct Case {
        const char* what;
        TableRow from;
        double height;
        bool down;
        TableRow to;
    };
    // Going down, the window starts at the current row's top: from 0.0 it covers 28 to 128, so
    // 0.1, ending at 116, fits and 0.2, ending at 160, does not. Going up, it ends at the current
    // row's bottom: from 3.1 with 150 it reaches from 344 back to 194, so 2.1 at 198 fits and 2.0
    // at 188 does not. When not even the next row fits, the move still goes one row, so a small
    // window cannot get stuck.
    const Case cases[] = {
        {"down, two rows fit", {0, 0}, 100, true, {0, 1}},
        {"down, at least the next row", {0, 2}, 10, true, {2, 0}},
        {"down over a section", {0, 2}, 150, true, {2, 1}},
        {"up, one row fits", {3, 1}, 100, false, {3, 0}},
        {"up, two rows fit", {3, 1}, 150, false, {2, 1}},
        {"down from the last row", {3, 1}, 100, true, {3, 1}},
        {"a window taller than the content", {0, 0}, 1000, true, {3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout.rowAPageAway(c.from, c.height, c.down), c.to) << c.what;
}

}  // namespace
