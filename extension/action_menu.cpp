// The action menu: a popover listing the actions on a pad, the edit menu on a phone.

#include <vector>

#include "extension/action_table.h"
#include "extension/command_line_logger.h"
#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "extension/qv_table_view_controller.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/objects/mutable_array.h"
#include "platform/foundation/path_utilities.h"
#include "platform/uikit/uikit.h"
#include "shared/constants.h"
#include "shared/path_queries.h"

namespace {

// Reads the popover back through the accessor on `self`. The cast gives null when nothing is
// stored or the object is of another type, so callers must test the result.
std::shared_ptr<UIPopoverController> storedPopover(const id& self) {
    return std::dynamic_pointer_cast<UIPopoverController>(
        msgSend<id>(self, selector<"quarvel_popOverController">()));
}

}  // namespace

void showiPadMenuAtIndexPath(const id& self, SEL, const id& indexPath) {
    std::vector<std::string> titles;
    for (const ExtensionAction* action : actionsOffered(currentMenuSubject()))
        titles.emplace_back(action->padTitle);
    // Counted before the titles are moved into the list, since the moved-from vector can no longer
    // be relied on for its size.
    const size_t count = titles.size();
    auto list = QVTableViewController::initWithStyleButtons(1, std::move(titles));
    if (!list) return;
    list->setOtherDelegate(self);
    auto navigation = std::make_shared<UINavigationController>(list);
    auto popover = std::make_shared<UIPopoverController>(navigation);
    // The local pointer ends with this function; the reference stored on `self` is what later
    // calls find through storedPopover.
    msgSend(self, selector<"quarvel_setPopoverController:">(), id(popover));
    auto stored = storedPopover(self);
    if (!stored) return;
    stored->setDelegate(nullptr);
    const double rowHeight = list->tableView()->rowHeight();
    // The height follows the number of actions: five actions and a row height of 44 give 44 * 8 =
    // 352.
    stored->setPopoverContentSizeAnimated(CGSize{400, rowHeight * double(count + 3)}, true);
    auto table = extensionState().resultTableView;
    if (!table) return;
    stored->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
        table->rectForRowAtIndexPath(indexPath), table, UIPopoverArrowDirectionLeft, true);
}

// The title is the only link back to the action, so the list must show the padTitle texts
// unchanged. Installing keeps the popover open and turns it into the console; other choices close
// it before their action is sent.
void tableViewDidSelectButton(const id& self, SEL, const id&, const std::string& title) {
    auto popover = storedPopover(self);
    const ExtensionAction* action = actionWithPadTitle(title);
    if (action && action->padChoice == PadChoice::installInPopover) {
        auto logger = extensionState().logger;
        if (popover) {
            // The menu was shown without a delegate. From here `self` is asked, so
            // popoverShouldDismiss can hold the console open while the tool runs.
            popover->setDelegate(self);
            if (logger)
                popover->setContentViewControllerAnimated(
                    std::make_shared<UINavigationController>(logger), true);
        }
        // The console is put in place before the command starts. Without a stored popover the
        // command still runs, just unseen.
        if (logger)
            logger->executeShellCommandAtPathWithArguments(
                foundation::devicePath(kInstallPackagePath),
                {fileSystemStringFromString(currentItemPath())});
        return;
    }
    if (popover) popover->dismissPopoverAnimated(true);
    // A title that names no entry sends nothing.
    if (action) msgSend(self, sel_registerName(action->selectorName), id());
}

bool popoverShouldDismiss(const id&, SEL, const id&) {
    // The console cannot be closed while the tool runs.
    auto logger = extensionState().logger;
    // Without a logger nothing can be running, so the popover may close.
    return !(logger && logger->isExecuting());
}

void popoverDidDismiss(const id& self, SEL, const id&) {
    // Storing a null id drops the reference, so storedPopover finds nothing afterwards.
    msgSend(self, selector<"quarvel_setPopoverController:">(), id());
}

void showMenuAtIndexPath(const id& self, SEL, const id& indexPath) {
    auto table = extensionState().resultTableView;
    if (!table) return;
    auto cell = table->cellForRowAtIndexPath(indexPath);
    auto menu = UIMenuController::sharedMenuController();
    // Without a cell, or with an empty frame, the table's own rectangle for the row is used
    // instead.
    CGRect frame = cell ? cell->frame() : CGRect{};
    if (frame.size.width <= 0 || frame.size.height <= 0)
        frame = table->rectForRowAtIndexPath(indexPath);
    // The menu points at the middle of the row: a frame at (0, 88) of 320 by 44 gives (160, 110).
    const CGPoint center{frame.origin.x + frame.size.width / 2,
                         frame.origin.y + frame.size.height / 2};
    menu->setTargetRectInView(CGRect{center, CGSize{0, 0}}, table);
    auto items = std::make_shared<NSMutableArray>();
    // The array is passed as a shared object, so addMenuItemToArray fills this very list.
    for (const ExtensionAction* action : actionsOffered(currentMenuSubject()))
        msgSend(self, selector<"addMenuItemToArray:withTitle:action:">(), id(items),
                std::string(action->phoneTitle), sel_registerName(action->selectorName));
    menu->setMenuItems(items->objects);
    menu->setMenuVisibleAnimated(true, true);
}

// Anything but an NSMutableArray, null included, is ignored and no item is made.
void addMenuItemToArray(const id&, SEL, const id& array, const std::string& title, SEL action) {
    if (auto list = std::dynamic_pointer_cast<NSMutableArray>(array))
        list->addObject(std::make_shared<UIMenuItem>(title, action));
}
