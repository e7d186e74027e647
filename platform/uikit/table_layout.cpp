/*
 * Turns row counts, titles and heights into running offsets once, in the constructor, and answers
 * every later question from them. Each section starts where the one before ends, and the binary
 * search for a section relies on that order of tops. Rows of one height are placed by
 * multiplication; a section with its own heights keeps a table of row tops, searched the same way.
 * Keyboard moves and paging step from row to row on top of these queries. No method changes the
 * layout, so new rows or heights need a new object.
 */
#include "platform/uikit/table_layout.h"

#include <algorithm>
#include <cmath>

namespace uikit {

TableLayout::TableLayout(std::vector<TableSectionContent> sections, double rowHeight, bool grouped,
                         std::vector<TableSectionFooter> footers)
    : rowHeight_(rowHeight) {
    sections_.reserve(sections.size());
    double y = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
        Section section;
        section.content = std::move(sections[s]);
        if (s < footers.size()) section.footer = std::move(footers[s]);
        // A negative count becomes zero before it serves as a size; cast to size_t for rowTops it
        // could turn into a huge number.
        section.content.rows = std::max<int64_t>(0, section.content.rows);
        TableSectionGeometry& at = section.geometry;
        at.top = y;
        if (grouped) {
            // A titled first section starts its rows at 35 + 20 = 55; a later one without a title
            // leaves 18 above them.
            at.header = (s == 0 ? kGroupedTopSpace : kGroupedSectionSpace) +
                        (section.content.title.empty() ? 0 : kGroupedTitleSpace);
            at.footer = kGroupedFooterSpace;
            if (!section.footer.text.empty() && section.footer.height > 0 &&
                std::isfinite(section.footer.height))
                at.footer += kGroupedFooterTextGap + section.footer.height;
        } else {
            // A plain section's footer height stays 0: a footer text is stored but takes no space.
            at.header = section.content.title.empty() ? 0 : kPlainHeaderHeight;
        }
        at.rowsTop = at.top + at.header;
        const std::vector<double>& heights = section.content.rowHeights;
        if (heights.empty()) {
            at.rowsBottom = at.rowsTop + double(section.content.rows) * rowHeight_;
        } else {
            // One entry more than there are rows, so that the last row's height is a difference of
            // neighbours too. Heights of 44 and 60 give 0, 44, 104.
            section.rowTops.resize(size_t(section.content.rows) + 1);
            double top = 0;
            for (int64_t r = 0; r < section.content.rows; ++r) {
                section.rowTops[size_t(r)] = top;
                // A list shorter than the row count is filled up with the table's row height, and
                // entries past the count are not read. A height of 0 is kept: that row takes no
                // space.
                const double h = size_t(r) < heights.size() ? heights[size_t(r)] : rowHeight_;
                top += (h >= 0 && std::isfinite(h)) ? h : rowHeight_;
            }
            section.rowTops[size_t(section.content.rows)] = top;
            at.rowsBottom = at.rowsTop + top;
        }
        // bottom() adds rowsBottom and footer, so both must be set by now.
        y = at.bottom();
        sections_.push_back(std::move(section));
    }
    contentHeight_ = y;
}

int64_t TableLayout::numberOfRows(int64_t section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return sections_[size_t(section)].content.rows;
}

const std::string& TableLayout::title(int64_t section) const {
    // Static because a reference to it is returned and must outlive the call.
    static const std::string none;
    if (section < 0 || section >= numberOfSections()) return none;
    return sections_[size_t(section)].content.title;
}

const std::string& TableLayout::footer(int64_t section) const {
    static const std::string none;
    if (section < 0 || section >= numberOfSections()) return none;
    return sections_[size_t(section)].footer.text;
}

bool TableLayout::contains(const TableRow& row) const {
    return row.first >= 0 && row.first < numberOfSections() && row.second >= 0 &&
           row.second < sections_[size_t(row.first)].content.rows;
}

TableSectionGeometry TableLayout::section(int64_t section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return sections_[size_t(section)].geometry;
}

// Indexes without a check, so callers test contains() first or pass a row they got from this
// layout. An empty rowTops marks a section of uniform rows.
double TableLayout::rowTop(const TableRow& row) const {
    const Section& s = sections_[size_t(row.first)];
    return s.geometry.rowsTop +
           (s.rowTops.empty() ? double(row.second) * rowHeight_ : s.rowTops[size_t(row.second)]);
}

double TableLayout::rowHeight(const TableRow& row) const {
    const Section& s = sections_[size_t(row.first)];
    if (s.rowTops.empty()) return rowHeight_;
    return s.rowTops[size_t(row.second) + 1] - s.rowTops[size_t(row.second)];
}

CGRect TableLayout::rectForRow(const TableRow& row, double width, double offset) const {
    if (!contains(row)) return CGRectZero;
    return CGRectMake(0, rowTop(row) - offset, width, rowHeight(row));
}

// Finds the first section that starts below `y` and takes the one before it. When a section
// without any height shares its top with the next, the later one is chosen. The result is 0 even
// without sections, so callers check for that before they use it as an index.
size_t TableLayout::sectionAt(double y) const {
    auto it = std::upper_bound(sections_.begin(), sections_.end(), y,
                               [](double at, const Section& s) { return at < s.geometry.top; });
    return it == sections_.begin() ? 0 : size_t(it - sections_.begin() - 1);
}

std::optional<TableRow> TableLayout::rowAtContentY(double y) const {
    if (sections_.empty() || y < 0) return std::nullopt;
    const size_t s = sectionAt(y);
    const Section& section = sections_[s];
    const double local = y - section.geometry.rowsTop;
    if (local < 0) return std::nullopt;
    int64_t row;
    if (section.rowTops.empty()) {
        row = int64_t(std::floor(local / rowHeight_));
    } else {
        // With tops 0, 44, 104 a `local` of 44 gives row 1: a row owns its top edge, not its
        // bottom one. From 104 on the result is 2, which the check against the row count turns
        // into none.
        auto it = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), local);
        row = int64_t(it - section.rowTops.begin()) - 1;
    }
    if (row < 0 || row >= section.content.rows) return std::nullopt;
    return TableRow{int64_t(s), row};
}

std::optional<TableRow> TableLayout::rowAtPoint(CGPoint point, double width, double offset) const {
    if (point.x < 0 || point.x >= width) return std::nullopt;
    return rowAtContentY(point.y + offset);
}

std::vector<TableRow> TableLayout::visibleRows(double top, double height) const {
    std::vector<TableRow> rows;
    const double bottom = top + height;
    for (int64_t s : visibleSections(top, height)) {
        const Section& section = sections_[size_t(s)];
        if (section.content.rows == 0) continue;
        int64_t row = 0;
        // A window that starts in the header would find no row there, so the lookup begins no
        // higher than the section's first row.
        if (auto first = rowAtContentY(std::max(top, section.geometry.rowsTop));
            first && first->first == s)
            row = first->second;
        else if (section.geometry.rowsTop < top)
            continue;  // the section's rows are all above the window
        for (; row < section.content.rows; ++row) {
            const TableRow key{s, row};
            if (rowTop(key) >= bottom) break;
            rows.push_back(key);
        }
    }
    return rows;
}

std::vector<int64_t> TableLayout::visibleSections(double top, double height) const {
    std::vector<int64_t> shown;
    const double bottom = top + height;
    // Starts at the section that holds `top`, so those scrolled past are not visited. Touching
    // edges do not count: a section that ends exactly at `top` is left out.
    for (size_t s = sections_.empty() ? 0 : sectionAt(top);
         s < sections_.size() && sections_[s].geometry.top < bottom; ++s)
        if (sections_[s].geometry.bottom() > top) shown.push_back(int64_t(s));
    return shown;
}

std::optional<TableRow> TableLayout::firstRow() const {
    for (int64_t s = 0; s < numberOfSections(); ++s)
        if (numberOfRows(s) > 0) return TableRow{s, 0};
    return std::nullopt;
}

std::optional<TableRow> TableLayout::lastRow() const {
    for (int64_t s = numberOfSections() - 1; s >= 0; --s)
        if (numberOfRows(s) > 0) return TableRow{s, numberOfRows(s) - 1};
    return std::nullopt;
}

// With sections of 2, 0 and 3 rows, one step from {0, 1} lands on {2, 0}. For a row that exists
// the result is never empty, which rowAPageAway relies on when it dereferences it.
std::optional<TableRow> TableLayout::rowMovedBy(const TableRow& from, int64_t steps) const {
    if (!contains(from)) return firstRow();
    TableRow row = from;
    for (; steps > 0; --steps) {
        if (row.second + 1 < numberOfRows(row.first)) {
            ++row.second;
            continue;
        }
        int64_t s = row.first + 1;
        while (s < numberOfSections() && numberOfRows(s) == 0) ++s;
        if (s == numberOfSections()) break;
        row = {s, 0};
    }
    for (; steps < 0; ++steps) {
        if (row.second > 0) {
            --row.second;
            continue;
        }
        int64_t s = row.first - 1;
        while (s >= 0 && numberOfRows(s) == 0) --s;
        if (s < 0) break;
        row = {s, numberOfRows(s) - 1};
    }
    return row;
}

std::optional<TableRow> TableLayout::rowAPageAway(const TableRow& from, double height,
                                                  bool down) const {
    if (!contains(from)) return firstRow();
    const int64_t step = down ? 1 : -1;
    // Taken without looking at the height, so that paging moves on even when the next row is
    // taller than the window.
    TableRow row = *rowMovedBy(from, step);
    // The window spans from the far edge of `from` to the far edge of the row reached.
    const double start = down ? rowTop(from) : rowTop(from) + rowHeight(from);
    // With rows of 44 and a height of 200, paging down from row 0 measures 132, 176 and then 220,
    // and stays at row 3. At the table's end rowMovedBy gives back the same row, which ends the
    // loop.
    for (;;) {
        const TableRow next = *rowMovedBy(row, step);
        if (next == row) break;
        const double reach = down ? rowTop(next) + rowHeight(next) - start : start - rowTop(next);
        if (reach > height) break;
        row = next;
    }
    return row;
}

}  // namespace uikit
