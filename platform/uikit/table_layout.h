#pragma once
// Where a table's sections and rows are, without a widget or a data source: the table view asks
// its data source and delegate for row counts, titles and heights, and this answers where each
// row and header lies in the content, how tall the content is, which rows a scrolled window
// shows, and which row is under a point. The settings page's grouped tables are laid out here
// as well.
//
// Content coordinates run down from the top of the first section; the table's own coordinates
// are those minus the scrolled distance. A plain table gives a titled section a header band; a
// grouped one puts space above each section (more with a title) and below it (more with a
// footer text).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/geometry.h"

namespace uikit {

using TableRow = std::pair<int64_t, int64_t>;  // section, row

// What the data source and delegate said about one section.
struct TableSectionContent {
    int64_t rows = 0;
    std::string title;  // empty: no title
    // One height per row; empty when every row has the table's row height. A height that is
    // negative or not finite counts as the table's row height.
    std::vector<double> rowHeights;
};

// A grouped section's footer text, and the height its lines take (the table measures it for
// its width); the space below the section grows by that height.
struct TableSectionFooter {
    std::string text;
    double height = 0;
};

// One section's place in the content.
struct TableSectionGeometry {
    double top = 0;      // where its space or header starts
    double header = 0;   // the height above its first row
    double rowsTop = 0;  // where its first row starts
    double rowsBottom = 0;
    double footer = 0;  // the space under its last row
    double bottom() const { return rowsBottom + footer; }
};

class TableLayout {
  public:
    // Heights of the parts the two styles add around the rows.
    static constexpr double kPlainHeaderHeight = 28;
    static constexpr double kGroupedTopSpace = 35;      // above the first section
    static constexpr double kGroupedSectionSpace = 18;  // above every other section
    static constexpr double kGroupedTitleSpace = 20;    // more for a section title
    static constexpr double kGroupedFooterSpace = 17;
    static constexpr double kGroupedFooterTextGap = 7;  // above a footer's text

    TableLayout() = default;
    // Lays the sections out from the top; `rowHeight` is the height of a row without its own.
    // `footers` go with the sections of the same index in a grouped table.
    TableLayout(std::vector<TableSectionContent> sections, double rowHeight, bool grouped,
                std::vector<TableSectionFooter> footers = {});

    int64_t numberOfSections() const { return int64_t(sections_.size()); }
    // 0 for a section that does not exist.
    int64_t numberOfRows(int64_t section) const;
    // Empty for a section that does not exist.
    const std::string& title(int64_t section) const;
    const std::string& footer(int64_t section) const;
    // Whether the row exists.
    bool contains(const TableRow& row) const;
    double contentHeight() const { return contentHeight_; }
    // The section's place; a section that does not exist has none.
    TableSectionGeometry section(int64_t section) const;

    // The row's top and height in the content; the row must exist.
    double rowTop(const TableRow& row) const;
    double rowHeight(const TableRow& row) const;
    // The row's rectangle in the table's coordinates for a table `width` wide scrolled by
    // `offset`; zero for a row that does not exist.
    CGRect rectForRow(const TableRow& row, double width, double offset) const;

    // The row at a height of the content; none over headers, footers and empty space.
    std::optional<TableRow> rowAtContentY(double y) const;
    // The row under a point in the table's coordinates, as rectForRow places rows.
    std::optional<TableRow> rowAtPoint(CGPoint point, double width, double offset) const;
    // The rows that a window of the content from `top`, `height` tall, shows, in order.
    std::vector<TableRow> visibleRows(double top, double height) const;
    // The sections whose space meets that window, in order.
    std::vector<int64_t> visibleSections(double top, double height) const;

    // Moving through the rows as the keyboard does: across sections, past empty ones. None
    // when the table has no row.
    std::optional<TableRow> firstRow() const;
    std::optional<TableRow> lastRow() const;
    // The row `steps` rows after `from` (before it for a negative count), held at the first
    // and the last row; `from` must exist.
    std::optional<TableRow> rowMovedBy(const TableRow& from, int64_t steps) const;
    // A page down (or up) from `from` in a window `height` tall: the farthest row that still
    // shows in one window together with `from`, at least the next one; `from` must exist.
    std::optional<TableRow> rowAPageAway(const TableRow& from, double height, bool down) const;

  private:
    struct Section {
        TableSectionContent content;
        TableSectionFooter footer;
        TableSectionGeometry geometry;
        std::vector<double> rowTops;  // rows + 1 offsets from rowsTop; empty when uniform
    };
    // The section whose space holds `y` (the first for a `y` above it).
    size_t sectionAt(double y) const;

    std::vector<Section> sections_;
    double rowHeight_ = 44;
    double contentHeight_ = 0;
};

}  // namespace uikit
