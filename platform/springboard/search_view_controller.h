#pragma once
// SpringBoard's search screen: the search header with its field at the top and the results
// table below, one table section per section of the search model.
//
// A runtime object of class "SBSearchViewController" (a UIViewController), registered when the
// library is loaded, so that an extension loaded later finds it by name. The results table
// reaches the controller, its data source and delegate, only through the runtime, and the view
// is loaded through it as well, so that methods replaced or added on the class decide what the
// screen does. The class answers:
//   "loadView", "numberOfSectionsInTableView:", "tableView:numberOfRowsInSection:",
//   "tableView:titleForHeaderInSection:", "tableView:heightForRowAtIndexPath:",
//   "tableView:cellForRowAtIndexPath:", "tableView:didSelectRowAtIndexPath:", "dismiss",
//   "_deselectTableViewCell"
// and has the instance variable "_searchHeader" (an SBSearchHeader, whose "searchField" takes
// "setText:").
//
// Typing in the field sets the model's query string as the user types; the table reloads each
// time the model's results change, whoever set the string. Icons are asked for the rows shown
// and drawn as they arrive.
//
// The screen answers the keys of search_screen_keys.h besides the field's and the table's own.
//
// "dismiss" closes the search screen as the device does when the user leaves it: the field is
// emptied, the query string with it (so the results go) and the selection is cleared. The
// field has the keyboard focus afterwards, so that what is typed next is a new search. The
// window itself stays: what is shown next (another application, a mail sheet presented on the
// controller) comes over it. The resident launcher hides the window as well, through the
// handler it gives setDismissHandler, so that Escape and Cancel put it away without ending it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/springboard/search_header.h"
#include "platform/springboard/search_model.h"
#include "platform/uikit/ui_image.h"
#include "platform/uikit/ui_table_view.h"
#include "platform/uikit/ui_view_controller.h"

class SBSearchViewController : public UIViewController {
  public:
    // The runtime class "SBSearchViewController", registered on first use (and when the
    // library is loaded).
    static Class* objcClass();

    // Shows `model`'s sections; the shared model when null.
    explicit SBSearchViewController(std::shared_ptr<SBSearchModel> model = nullptr);
    ~SBSearchViewController() override;

    const std::shared_ptr<SBSearchModel>& model() const { return model_; }
    // The header and the table; null until the view is loaded.
    std::shared_ptr<SBSearchHeader> searchHeader() const { return searchHeader_; }
    std::shared_ptr<UITableView> tableView() const { return tableView_; }

    // Puts `text` in the search field and searches for it, as if the user had typed it.
    void setSearchText(const std::string& text);
    // Whether icons asked for rows of the shown results have not all arrived yet.
    bool iconsPending() const { return !iconsAsked_.empty(); }

    // "loadView": the header at the top, the results table below it.
    void loadView() override;
    // Puts the keyboard focus in the search field.
    void viewDidAppear(bool animated) override;

    // "numberOfSectionsInTableView:": one per model section.
    int64_t numberOfSectionsInTableView(const id& tableView);
    // "tableView:numberOfRowsInSection:"
    int64_t tableViewNumberOfRowsInSection(const id& tableView, int64_t section);
    // "tableView:titleForHeaderInSection:": the section's category.
    std::string tableViewTitleForHeaderInSection(const id& tableView, int64_t section);
    // "tableView:heightForRowAtIndexPath:": what the table's cell painter needs for the row's
    // title, subtitle and summary lines.
    double tableViewHeightForRowAtIndexPath(const id& tableView, const id& indexPath);
    // "tableView:cellForRowAtIndexPath:": icon, title, subtitle and summary of the result.
    id tableViewCellForRowAtIndexPath(const id& tableView, const id& indexPath);
    // "tableView:didSelectRowAtIndexPath:": an application's row launches the application and
    // dismisses the screen; any other row is deselected.
    void tableViewDidSelectRowAtIndexPath(const id& tableView, const id& indexPath);
    // "dismiss": see above.
    void dismiss();
    // Runs at the end of each "dismiss"; none by default.
    void setDismissHandler(std::function<void()> handler) { dismissHandler_ = std::move(handler); }
    // "_deselectTableViewCell": clears the table's selection.
    void deselectTableViewCell();

  private:
    using RowKey = std::pair<int64_t, int64_t>;  // section, row

    // The result the index path stands for, or null.
    const SPSearchResult* resultAt(const id& indexPath) const;
    void observeModel();
    void resultsChanged();
    void iconsChanged(int64_t section, int64_t firstRow, int64_t lastRow);
    // The row's icon, or null when it has not arrived (it is asked for then) or there is none.
    std::shared_ptr<UIImage> iconFor(int64_t section, int64_t row);
    void askForIcon(const RowKey& row);
    void sendIconRequests();

    std::shared_ptr<SBSearchModel> model_;
    std::shared_ptr<SBSearchHeader> searchHeader_;
    std::shared_ptr<UITableView> tableView_;
    // Filled with a row's texts to measure the row; never shown.
    std::shared_ptr<UITableViewCell> sizingCell_;
    // A row's height depends on which of its texts are set and its number of summary lines,
    // not on the texts: each such shape is measured once per result list, so a listing of
    // many rows lays out without measuring every row. Key: title set, subtitle set, summary
    // lines shown.
    std::map<std::tuple<bool, bool, int64_t>, double> rowHeights_;
    bool observing_ = false;
    std::string shownQuery_;

    // Per shown result list: rows whose icons were asked for and have not arrived, rows whose
    // answer came (with an image or none), and the decoded images by their bytes.
    std::set<RowKey> iconsAsked_;
    std::set<RowKey> iconsAnswered_;
    std::set<RowKey> iconsToAsk_;
    bool iconRequestScheduled_ = false;
    std::map<std::string, std::shared_ptr<UIImage>> images_;
    std::function<void()> dismissHandler_;
};
