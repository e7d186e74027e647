/*
 * Shows a one-section list of titles and reports the tapped one. The factory builds the controller
 * and makes it its table's delegate and data source; the table then asks it for row counts and
 * cells and tells it of taps. Those messages arrive by selector, through a class registered once
 * and set on each object. Rows index straight into the title list, which stays fixed after
 * construction.
 */
#include "extension/qv_table_view_controller.h"

#include "platform/foundation/objects/index_path.h"

namespace {

Class* listClass() {
    using C = QVTableViewController;
    // Built on the first call and shared from then on. A selector missing from this table would
    // not reach its C++ method by message.
    static Class* cls = objc_defineClass(
        "QVTableViewController", objc_getClass("UITableViewController"),
        {
            {"viewDidLoad", imp_implementationWithMethod(&C::viewDidLoad)},
            {"didReceiveMemoryWarning", imp_implementationWithMethod(&C::didReceiveMemoryWarning)},
            {"numberOfSectionsInTableView:",
             imp_implementationWithMethod(&C::numberOfSectionsInTableView)},
            {"tableView:numberOfRowsInSection:",
             imp_implementationWithMethod(&C::tableViewNumberOfRowsInSection)},
            {"tableView:cellForRowAtIndexPath:",
             imp_implementationWithMethod(&C::tableViewCellForRowAtIndexPath)},
            {"tableView:didSelectRowAtIndexPath:",
             imp_implementationWithMethod(&C::tableViewDidSelectRowAtIndexPath)},
        });
    return cls;
}

const char kCellIdentifier[] = "MainCell";

}  // namespace

QVTableViewController::QVTableViewController(int64_t style, std::vector<std::string> buttons)
    : UITableViewController(style), actionButtons_(std::move(buttons)) {
    // Runs after the base constructor, so messages to the finished object are looked up in the
    // registered class.
    object_setClass(this, listClass());
}

// Wiring the table needs a shared pointer to the controller, which doesn't exist yet inside the
// constructor, so controllers should be made here.
std::shared_ptr<QVTableViewController> QVTableViewController::initWithStyleButtons(
    int64_t style, std::vector<std::string> buttons) {
    auto controller = std::make_shared<QVTableViewController>(style, std::move(buttons));
    auto table = controller->tableView();
    if (!table) return nullptr;
    table->setDelegate(controller);
    table->setDataSource(controller);
    return controller;
}

void QVTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setTitle("Choose an Action:");
}

int64_t QVTableViewController::numberOfSectionsInTableView(const id&) const { return 1; }

int64_t QVTableViewController::tableViewNumberOfRowsInSection(const id&, int64_t) const {
    return static_cast<int64_t>(actionButtons_.size());
}

id QVTableViewController::tableViewCellForRowAtIndexPath(const id& tableView, const id& indexPath) {
    auto table = std::dynamic_pointer_cast<UITableView>(tableView);
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    if (!table || !path) return nullptr;
    std::shared_ptr<UITableViewCell> cell =
        table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(0, kCellIdentifier);
    // A reused cell still has its earlier title, so the text is set on every call. With three
    // titles, rows 0 to 2 pass the check.
    if (path->row() >= 0 && static_cast<size_t>(path->row()) < actionButtons_.size())
        cell->textLabel()->setText(actionButtons_[static_cast<size_t>(path->row())]);
    return cell;
}

void QVTableViewController::tableViewDidSelectRowAtIndexPath(const id& tableView,
                                                             const id& indexPath) {
    auto table = std::dynamic_pointer_cast<UITableView>(tableView);
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    if (!table || !path) return;
    // The highlight is cleared before the range check, so it goes even when no title is reported.
    table->deselectRowAtIndexPathAnimated(indexPath, true);
    if (path->row() < 0 || static_cast<size_t>(path->row()) >= actionButtons_.size()) return;
    const std::string title = actionButtons_[static_cast<size_t>(path->row())];
    // Locking the weak reference keeps the receiver alive during the send; once it is gone, a tap
    // only deselects the row.
    if (id receiver = otherDelegate())
        msgSend(receiver, selector<"tableView:didSelectButton:">(), tableView, title);
}
