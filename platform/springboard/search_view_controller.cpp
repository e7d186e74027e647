/*
 * Builds the search screen and keeps its table in step with the search model. Text from the field
 * goes to the model; when results arrive, the model's callback drops what was cached for the old
 * ones and reloads the table, which asks the controller for counts, heights and cells through the
 * runtime. Making a cell looks up its icon; icons not yet held are collected, requested in runs of
 * rows, and put into the visible cells when they arrive. The header and the table exist only after
 * loadView, so methods that can run earlier test for them.
 */
#include "platform/springboard/search_view_controller.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/foundation/application_workspace.h"
#include "platform/foundation/objects/index_path.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/springboard/application_domain.h"
#include "platform/springboard/search_screen_keys.h"
#include "platform/uikit/table_cell_painter.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_table_view_cell.h"
#include "platform/uikit/ui_window.h"

namespace {

// Cells are made and dequeued under this one identifier; with two different ones no cell would be
// found for reuse.
constexpr const char* kCellIdentifier = "SBSearchResultCell";

// The fonts of a result row's title and subtitle.
constexpr double kTitleSize = 15;
constexpr double kSubtitleSize = 12;

// The screen's classes are found by name as soon as the library is loaded: an extension loaded
// after it changes them before the screen makes its controller.
[[maybe_unused]] const bool kClassesRegistered =
    SBSearchViewController::objcClass() && SBSearchHeader::objcClass();

// Gives null for nil and for an object of another type, so callers test the result before using
// it.
std::shared_ptr<NSIndexPath> indexPathOf(const id& indexPath) {
    return std::dynamic_pointer_cast<NSIndexPath>(indexPath);
}

// Makes both the cells shown and the cell used for measuring, so that the measured heights fit
// what is drawn.
std::shared_ptr<UITableViewCell> makeResultCell() {
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, kCellIdentifier);
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(kTitleSize));
    cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(kSubtitleSize));
    return cell;
}

// Puts the result's texts in the cell; an empty cell for no result.
void showTexts(UITableViewCell& cell, const SPSearchResult* result) {
    // All four values are written even without a result, since a reused cell would otherwise keep
    // those of its last row.
    cell.textLabel()->setText(std::string(result ? result->title() : ""));
    cell.detailTextLabel()->setText(std::string(result ? result->subtitle() : ""));
    cell.setSummaryText(std::string(result ? result->summary().value_or("") : ""));
    cell.setSummaryLines(result ? result->numberOfSummaryLines.value_or(0) : 0);
}

}  // namespace

Class* SBSearchViewController::objcClass() {
    using C = SBSearchViewController;
    static Class* const cls = objc_defineClass(
        "SBSearchViewController", UIViewController::objcClass(),
        {
            {"loadView", imp_implementationWithMethod(&C::loadView)},
            {"numberOfSectionsInTableView:",
             imp_implementationWithMethod(&C::numberOfSectionsInTableView)},
            {"tableView:numberOfRowsInSection:",
             imp_implementationWithMethod(&C::tableViewNumberOfRowsInSection)},
            {"tableView:titleForHeaderInSection:",
             imp_implementationWithMethod(&C::tableViewTitleForHeaderInSection)},
            {"tableView:heightForRowAtIndexPath:",
             imp_implementationWithMethod(&C::tableViewHeightForRowAtIndexPath)},
            {"tableView:cellForRowAtIndexPath:",
             imp_implementationWithMethod(&C::tableViewCellForRowAtIndexPath)},
            {"tableView:didSelectRowAtIndexPath:",
             imp_implementationWithMethod(&C::tableViewDidSelectRowAtIndexPath)},
            {"dismiss", imp_implementationWithMethod(&C::dismiss)},
            {"_deselectTableViewCell", imp_implementationWithMethod(&C::deselectTableViewCell)},
        },
        {{"_searchHeader", ivar_accessor(&C::searchHeader_)}});
    return cls;
}

SBSearchViewController::SBSearchViewController(std::shared_ptr<SBSearchModel> model)
    : model_(model ? std::move(model) : SBSearchModel::sharedInstance()) {
    object_setClass(this, objcClass());
}

SBSearchViewController::~SBSearchViewController() = default;

void SBSearchViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const double width = screen.size.width;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor::whiteColor());

    searchHeader_ =
        std::make_shared<SBSearchHeader>(CGRectMake(0, 0, width, SBSearchHeader::kHeight));
    tableView_ = std::make_shared<UITableView>(
        CGRectMake(0, SBSearchHeader::kHeight, width, screen.size.height - SBSearchHeader::kHeight),
        UITableViewStylePlain);
    root->addSubview(searchHeader_);
    root->addSubview(tableView_);
    // The header keeps its height; the table takes the rest of whatever size the view gets.
    auto* layout = new QVBoxLayout(root->widget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(searchHeader_->widget());
    layout->addWidget(tableView_->widget(), 1);

    std::weak_ptr<objc_object> weak = weak_from_this();
    // The lock gives null when no shared_ptr owns the controller; the data source, delegate and
    // Cancel target then stay unset.
    if (id self = weak.lock()) {
        tableView_->setDataSource(self);
        tableView_->setDelegate(self);
        searchHeader_->setCancelTarget(self, selector<"dismiss">());
    }
    // The handler captures a weak pointer because the controller owns the header, whose field
    // keeps the handler; a strong one would be a cycle that is never freed.
    searchHeader_->searchField()->onTextChanged([weak](const std::string& text) {
        if (auto self = std::static_pointer_cast<SBSearchViewController>(weak.lock()))
            self->model_->setQueryString(text);
    });
    installSearchScreenKeys(searchHeader_, tableView_);
    setView(root);
    observeModel();
}

void SBSearchViewController::viewDidAppear(bool) {
    if (searchHeader_) searchHeader_->searchField()->widget()->setFocus(Qt::OtherFocusReason);
}

void SBSearchViewController::setSearchText(const std::string& text) {
    // Called for its effect: it loads the view on first use, and until then searchHeader_ is null.
    view();
    searchHeader_->searchField()->setText(text);
    // Set directly as well, so the search does not depend on the field reporting a change made
    // from code.
    model_->setQueryString(text);
}

void SBSearchViewController::observeModel() {
    // The model keeps a list of observers, so without this flag a second loadView would add
    // another pair and each change would be handled twice.
    if (observing_) return;
    observing_ = true;
    std::weak_ptr<objc_object> weak = weak_from_this();
    // The controller is locked anew at each call, so the model does not keep it alive and a late
    // callback does nothing.
    auto self = [weak] { return std::static_pointer_cast<SBSearchViewController>(weak.lock()); };
    model_->onResultsChanged([self] {
        if (auto controller = self()) controller->resultsChanged();
    });
    model_->onIconsChanged([self](int64_t section, int64_t firstRow, int64_t lastRow) {
        if (auto controller = self()) controller->iconsChanged(section, firstRow, lastRow);
    });
}

void SBSearchViewController::resultsChanged() {
    // The icon sets are keyed by section and row, which stand for other results from now on. They
    // must be emptied before reloadData, which can make cells and ask for icons again.
    // iconRequestScheduled_ is left as it is: a send already queued takes whatever iconsToAsk_
    // holds by then.
    rowHeights_.clear();
    iconsAsked_.clear();
    iconsAnswered_.clear();
    iconsToAsk_.clear();
    images_.clear();
    // Compared before shownQuery_ is overwritten. New results for the same string leave the scroll
    // position alone; those for another string start at the top.
    const bool newString = model_->resultsQueryString() != shownQuery_;
    shownQuery_ = model_->resultsQueryString();
    if (!tableView_) return;
    tableView_->reloadData();
    if (newString) tableView_->setContentOffset(CGPointMake(0, 0));
}

void SBSearchViewController::iconsChanged(int64_t section, int64_t firstRow, int64_t lastRow) {
    // Keys are ordered by section, then row, so the answered rows lie side by side: for section 1,
    // rows 2 to 4, the walk starts at the first key not below {1, 2} and stops past {1, 4}. erase
    // returns the next position, so the loop has no step of its own.
    for (auto it = iconsAsked_.lower_bound({section, firstRow});
         it != iconsAsked_.end() && *it <= RowKey{section, lastRow};)
        it = iconsAsked_.erase(it);
    // Rows that turned out to have no icon are recorded too; otherwise iconFor would ask again
    // each time their cell is made.
    for (int64_t row = firstRow; row <= lastRow; ++row) iconsAnswered_.insert({section, row});
    if (!tableView_) return;
    // Only the rows on screen hold cells; the others get their icons when they are made.
    const auto paths = tableView_->indexPathsForVisibleRows();
    const auto cells = tableView_->visibleCells();
    // Paths and cells are matched by position, so the loop stops at the end of the shorter list.
    for (size_t i = 0; i < paths.size() && i < cells.size(); ++i) {
        const int64_t s = paths[i]->section();
        const int64_t row = paths[i]->row();
        if (s == section && row >= firstRow && row <= lastRow)
            cells[i]->imageView()->setImage(iconFor(s, row));
    }
}

std::shared_ptr<UIImage> SBSearchViewController::iconFor(int64_t section, int64_t row) {
    const std::string bytes = model_->iconDataForResult(section, row);
    // Empty bytes mean either that the icon has not arrived or that there is none. iconsAnswered_
    // tells the two apart, and only the first leads to a request.
    if (bytes.empty()) {
        if (!iconsAnswered_.count({section, row})) askForIcon({section, row});
        return nullptr;
    }
    // Rows with equal bytes share one decoded image, so a hundred rows with the same icon decode
    // it once.
    auto it = images_.find(bytes);
    if (it == images_.end()) it = images_.emplace(bytes, UIImage::imageWithData(bytes)).first;
    return it->second;
}

void SBSearchViewController::askForIcon(const RowKey& row) {
    // A row stays in iconsAsked_ until its answer comes, so drawing it again meanwhile sends no
    // second request. In iconsToAsk_ it stays only until the next send.
    if (iconsAsked_.count(row)) return;
    iconsAsked_.insert(row);
    iconsToAsk_.insert(row);
    if (iconRequestScheduled_) return;
    // The rows made for one drawing of the table go to the worker together.
    iconRequestScheduled_ = true;
    std::weak_ptr<objc_object> weak = weak_from_this();
    auto send = [weak] {
        if (auto self = std::static_pointer_cast<SBSearchViewController>(weak.lock()))
            self->sendIconRequests();
    };
    // Without an event loop nothing would ever send them: they go now.
    if (QCoreApplication::instance())
        performOnMainThread(send);
    else
        sendIconRequests();
}

void SBSearchViewController::sendIconRequests() {
    iconRequestScheduled_ = false;
    // Runs of neighbouring rows become one request each.
    auto it = iconsToAsk_.begin();
    // A run ends at a gap or at a new section: {0,3}, {0,4}, {0,5}, {0,9} and {1,10} become three
    // requests, for section 0 rows 3 to 5, section 0 row 9 and section 1 row 10.
    while (it != iconsToAsk_.end()) {
        const RowKey first = *it;
        RowKey last = first;
        for (++it; it != iconsToAsk_.end() && *it == RowKey{last.first, last.second + 1}; ++it)
            last = *it;
        model_->requestIcons(first.first, first.second, last.second);
    }
    iconsToAsk_.clear();
}

int64_t SBSearchViewController::numberOfSectionsInTableView(const id&) {
    return model_->numberOfSections();
}

int64_t SBSearchViewController::tableViewNumberOfRowsInSection(const id&, int64_t section) {
    // An index without a section gives a null pointer here, answered with no rows.
    auto shown = model_->section(section);
    return shown ? shown->count() : 0;
}

std::string SBSearchViewController::tableViewTitleForHeaderInSection(const id&, int64_t section) {
    auto shown = model_->section(section);
    return shown ? shown->category() : std::string();
}

// The pointer leads into the result list of a section the model holds. It is good only until the
// results are replaced, so use it at once and do not store it.
const SPSearchResult* SBSearchViewController::resultAt(const id& indexPath) const {
    auto path = indexPathOf(indexPath);
    auto shown = path ? model_->section(path->section()) : nullptr;
    if (!shown || path->row() < 0 || path->row() >= shown->count()) return nullptr;
    return &shown->results()[static_cast<size_t>(path->row())];
}

double SBSearchViewController::tableViewHeightForRowAtIndexPath(const id&, const id& indexPath) {
    // The height of a cell made as tableView:cellForRowAtIndexPath: makes it, as the table
    // draws it.
    const SPSearchResult* result = resultAt(indexPath);
    // A line count without summary text does not affect the height: a row with a title, no
    // subtitle and a two-line summary has the shape (true, false, 2), but (true, false, 0) if that
    // summary is empty.
    const bool summary = result && !result->summary().value_or("").empty();
    const auto shape =
        std::make_tuple(result && !result->title().empty(), result && !result->subtitle().empty(),
                        summary ? result->numberOfSummaryLines.value_or(0) : 0);
    if (auto known = rowHeights_.find(shape); known != rowHeights_.end()) return known->second;
    // One cell is kept for all measuring; showTexts overwrites all its texts each time.
    if (!sizingCell_) sizingCell_ = makeResultCell();
    showTexts(*sizingCell_, result);
    const double height = uikit::TableCellPainter::heightForCell(*sizingCell_);
    rowHeights_.emplace(shape, height);
    return height;
}

id SBSearchViewController::tableViewCellForRowAtIndexPath(const id& tableView,
                                                          const id& indexPath) {
    auto table = std::dynamic_pointer_cast<UITableView>(tableView);
    std::shared_ptr<UITableViewCell> cell =
        table ? table->dequeueReusableCellWithIdentifier(kCellIdentifier) : nullptr;
    if (!cell) cell = makeResultCell();
    // A cell handed out again keeps nothing of its last row.
    cell->setAccessoryType(UITableViewCellAccessoryNone);
    const SPSearchResult* result = resultAt(indexPath);
    showTexts(*cell, result);
    auto path = indexPathOf(indexPath);
    // A result is found only through a valid index path, so path is not null when result is set.
    // For an icon still on its way this clears the old image, and iconsChanged sets the new one
    // later.
    cell->imageView()->setImage(result ? iconFor(path->section(), path->row()) : nullptr);
    return cell;
}

void SBSearchViewController::tableViewDidSelectRowAtIndexPath(const id& tableView,
                                                              const id& indexPath) {
    auto path = indexPathOf(indexPath);
    auto shown = path ? model_->section(path->section()) : nullptr;
    // Applications are recognised by their section's display identifier. The row is checked
    // against the section's count before the list is indexed with it.
    if (shown && shown->displayIdentifier() == kApplicationsDisplayIdentifier && path->row() >= 0 &&
        path->row() < shown->count()) {
        const std::string application =
            applicationBundleIdentifier(shown->results()[static_cast<size_t>(path->row())]);
        // A failed launch is only reported on stderr; the screen is dismissed either way.
        if (!foundation::defaultWorkspace().launchApplication(application))
            std::fprintf(stderr, "SpringBoard: cannot launch %s\n", application.c_str());
        // Sent as a message and not called directly, so that a "dismiss" replaced on the class is
        // the one that runs.
        if (id self = weak_from_this().lock()) msgSend(self, selector<"dismiss">());
        return;
    }
    // Nothing else is opened from here; the row does not stay selected.
    if (auto table = std::dynamic_pointer_cast<UITableView>(tableView))
        table->deselectRowAtIndexPathAnimated(indexPath, true);
}

void SBSearchViewController::dismiss() {
    if (searchHeader_) {
        auto field = searchHeader_->searchField();
        field->setText("");
        // What is typed next starts a new search; a view presented over the screen takes the
        // focus from here and gives it back when it goes.
        field->widget()->setFocus(Qt::OtherFocusReason);
    }
    deselectTableViewCell();
    // Done outside the header test, so the results are cleared even when the view was never
    // loaded.
    model_->setQueryString("");
    // Comes last, so a handler that hides the window finds the field, the selection and the query
    // already reset.
    if (dismissHandler_) dismissHandler_();
}

void SBSearchViewController::deselectTableViewCell() {
    if (!tableView_) return;
    if (auto selected = tableView_->indexPathForSelectedRow())
        tableView_->deselectRowAtIndexPathAnimated(selected, false);
}
