#pragma once
// A scrolling list of rows in sections. Only the rows on screen are asked from the data source
// and drawn, so a table of any length opens and scrolls at once.
//
// Data source (by selector, through the runtime): "numberOfSectionsInTableView:" (id) ->
// int64_t (optional, 1 when not answered), "tableView:numberOfRowsInSection:" (id, int64_t) ->
// int64_t, "tableView:cellForRowAtIndexPath:" (id, id) -> id, and optionally
// "tableView:titleForHeaderInSection:" (id, int64_t) -> std::string (empty: no header) and, in
// a grouped table, "tableView:titleForFooterInSection:" (id, int64_t) -> std::string (grey
// text under the section's rows, wrapped to the width).
//
// Delegate, every method optional and asked for with respondsToSelector at each use:
// "tableView:heightForRowAtIndexPath:" (id, id) -> double, "tableView:didSelectRowAtIndexPath:"
// (id, id), "tableView:accessoryButtonTappedForRowWithIndexPath:" (id, id),
// "tableView:willDisplayCell:forRowAtIndexPath:" (id, id, id).
//
// A tap on a row's detail-disclosure button (the right 44 points of a row that has one) sends
// the accessory message and selects nothing; a tap on a cell's switch flips it and sends the
// switch's action (ui_table_view_cell.h), selecting nothing; a tap elsewhere selects the row, draws
// it selected, then sends didSelectRow. The table never deselects by itself.
//
// Keys, while the table has the focus: Up and Down move the selection a row, across sections;
// Page Up and Page Down a window's height; Home and End to the first and last row. The
// selected row is scrolled into view; moving tells the delegate nothing. Return, Enter or Space
// on the selected row does what a tap on it does (on a cell's switch: flips it, as a tap on the
// switch does, and leaves the selection); Shift+Return, the Menu key and Shift+F10 do
// what a tap on its detail button does, when it has one. A key the table cannot use (Up on
// the first row, Return with no row selected) goes on to the widgets around it. Focus that
// comes by keyboard selects the first row when none is; a focused table with no selection
// draws its edge in the tint colour.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/objects/index_path.h"
#include "platform/uikit/ui_table_view_cell.h"
#include "platform/uikit/ui_view.h"
#include "platform/uikit/ui_view_controller.h"

class QWidget;

inline constexpr int64_t UITableViewStylePlain = 0;
inline constexpr int64_t UITableViewStyleGrouped = 1;

inline constexpr int64_t UITableViewScrollPositionNone = 0;
inline constexpr int64_t UITableViewScrollPositionTop = 1;
inline constexpr int64_t UITableViewScrollPositionMiddle = 2;
inline constexpr int64_t UITableViewScrollPositionBottom = 3;

class UITableView : public UIView {
  public:
    static Class* objcClass();
    explicit UITableView(CGRect frame = CGRectZero, int64_t style = UITableViewStylePlain);
    ~UITableView() override;

    int64_t style() const;
    // Neither is kept alive.
    id dataSource() const;
    void setDataSource(const id& dataSource);
    id delegate() const;
    void setDelegate(const id& delegate);

    // Asks the data source again for everything; clears the selection.
    void reloadData();
    double rowHeight() const;
    void setRowHeight(double height);

    int64_t numberOfSections();
    int64_t numberOfRowsInSection(int64_t section);

    // The cell on screen for the row, or one made by the data source when the row is not on
    // screen; null only for a row that does not exist.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const id& indexPath);
    // The row's rectangle in the table's coordinates: where it is on screen, the scrolled
    // distance taken off. Zero for a row that does not exist.
    CGRect rectForRowAtIndexPath(const id& indexPath);
    // The row at a point in the table's coordinates, or null.
    std::shared_ptr<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    std::vector<std::shared_ptr<NSIndexPath>> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    // A cell put aside when its row left the screen, or null.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(
        const std::string& identifier);

    // Does what a tap on the row does: selects it, then sends didSelectRow.
    void activateRowAtIndexPath(const id& indexPath);
    // Selects without telling the delegate.
    void selectRowAtIndexPath(const id& indexPath, bool animated = false,
                              int64_t scrollPosition = UITableViewScrollPositionNone);
    void deselectRowAtIndexPathAnimated(const id& indexPath, bool animated);
    std::shared_ptr<NSIndexPath> indexPathForSelectedRow();
    void scrollToRowAtIndexPath(const id& indexPath,
                                int64_t scrollPosition = UITableViewScrollPositionNone,
                                bool animated = false);

    // The scrolled distance from the top of the content, and the content's height.
    CGPoint contentOffset() const;
    void setContentOffset(CGPoint offset);
    CGSize contentSize();

  private:
    friend class UITableViewWidget;
    friend class UITableViewCell;
    // The cell redraws itself.
    void cellContentChanged();
    static void attachCell(UITableViewCell& cell, UITableView* table);
    struct Private;
    std::unique_ptr<Private> d_;
};

// A view controller whose view is a table with the controller as its data source and delegate
// (subclasses register the data-source and delegate selectors with their runtime class).
class UITableViewController : public UIViewController {
  public:
    static Class* objcClass();
    explicit UITableViewController(int64_t style = UITableViewStylePlain);
    ~UITableViewController() override;

    // The table (loads the view).
    std::shared_ptr<UITableView> tableView();
    void loadView() override;

  private:
    int64_t style_;
};
