// Loaded into SpringBoard: changes its search view controller so that the datastore's rows get
// a detail button, and a tap on one browses or opens the action menu.

#include <cstdio>

#include "extension/action_table.h"
#include "extension/command_line_logger.h"
#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "platform/foundation/objects/index_path.h"
#include "platform/uikit/uikit.h"
#include "shared/constants.h"
#include "shared/path_queries.h"

namespace {

// The section object shown in the table section of `indexPath`.
id sectionFor(const id& indexPath) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    if (!path) return nullptr;
    return msgSend<id>(searchModel(), selector<"sectionAtIndex:">(), path->section());
}

// Whether a section holds the datastore's rows: it must carry the datastore's display
// identifier, letter for letter.
bool isDatastoreSection(const id& section) {
    if (!section || !msgSend<bool>(section, selector<"hasDisplayIdentifier">())) return false;
    return msgSend<std::string>(section, selector<"displayIdentifier">()) == kQuarvelIdentifier;
}

// Takes the tapped result and its table as the ones every action works on.
void chooseResult(const id& section, const id& tableView, const id& indexPath) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    ExtensionState& state = extensionState();
    state.currentResult =
        msgSend<id>(section, selector<"resultsAtIndex:">(), path ? path->row() : 0);
    state.resultTableView = std::dynamic_pointer_cast<UITableView>(tableView);
}

void showMenu(const id& self, const id& indexPath) {
    if (deviceIsPad())
        msgSend(self, selector<"showiPadMenuAtIndexPath:">(), indexPath);
    else
        msgSend(self, selector<"showMenuAtIndexPath:">(), indexPath);
}

void browse(const id& self) { msgSend(self, selector<"quarvel_browseDirectory:">(), id()); }

// Replacement of loadView: the view as before, then a new console.
void loadView(const id& self, SEL cmd) {
    imp_call(extensionState().originalLoadView, self, cmd);
    extensionState().logger = std::make_shared<CommandLineLogger>();
}

// Replacement of tableView:cellForRowAtIndexPath: the datastore's rows get the detail button,
// every other row none.
id cellForRow(const id& self, SEL cmd, const id& tableView, const id& indexPath) {
    id section = sectionFor(indexPath);
    id cell = imp_call<id>(extensionState().originalCellForRow, self, cmd, tableView, indexPath);
    if (auto tableCell = std::dynamic_pointer_cast<UITableViewCell>(cell))
        tableCell->setAccessoryType(isDatastoreSection(section)
                                        ? UITableViewCellAccessoryDetailDisclosureButton
                                        : UITableViewCellAccessoryNone);
    return cell;
}

// Replacement of tableView:didSelectRowAtIndexPath: browsing or the menu for the datastore's
// rows, SpringBoard's own handling for the others.
void didSelectRow(const id& self, SEL cmd, const id& tableView, const id& indexPath) {
    id section = sectionFor(indexPath);
    if (!isDatastoreSection(section)) {
        imp_call(extensionState().originalDidSelectRow, self, cmd, tableView, indexPath);
        return;
    }
    chooseResult(section, tableView, indexPath);
    if (msgSend<uint64_t>(extensionState().currentResult, selector<"identifier">()) ==
        kBackResultIdentifier) {
        browse(self);
        return;
    }
    std::string path = currentItemPath();
    if (isDirectoryAtPath(path) || isSymbolicLinkAtPath(path)) {
        browse(self);
        return;
    }
    showMenu(self, indexPath);
}

// The detail button opens the menu for every datastore row.
void accessoryButtonTapped(const id& self, SEL, const id& tableView, const id& indexPath) {
    id section = sectionFor(indexPath);
    if (!isDatastoreSection(section)) return;
    chooseResult(section, tableView, indexPath);
    showMenu(self, indexPath);
}

// The search screen's Back key (tableViewGoBack:): the datastore's back row, opened as a tap
// on it opens it. No back row on the screen leaves the key to others.
bool goBack(const id&, SEL, const id& tableView) {
    auto table = std::dynamic_pointer_cast<UITableView>(tableView);
    if (!table) return false;
    for (int64_t s = 0; s < table->numberOfSections(); ++s) {
        id section = msgSend<id>(searchModel(), selector<"sectionAtIndex:">(), s);
        if (!isDatastoreSection(section)) continue;
        id first = msgSend<id>(section, selector<"resultsAtIndex:">(), int64_t(0));
        if (!first || msgSend<uint64_t>(first, selector<"identifier">()) != kBackResultIdentifier)
            continue;
        table->activateRowAtIndexPath(id(std::make_shared<NSIndexPath>(s, 0)));
        return true;
    }
    return false;
}

bool canBecomeFirstResponder(const id&, SEL) { return true; }

// Exactly the menu's actions; the inherited answer is not asked.
bool canPerformAction(const id&, SEL, SEL action, const id&) { return isExtensionAction(action); }

// The key of the stored popover: the address of the selector that reads it.
const void* popoverKey() { return selector<"quarvel_popOverController">(); }

void setPopoverController(const id& self, SEL, const id& popover) {
    objc_setAssociatedObject(self, popoverKey(), popover, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

id popoverController(const id& self, SEL) { return objc_getAssociatedObject(self, popoverKey()); }

void addMethod(Class* cls, const char* name, IMP imp, const char* types) {
    if (!class_addMethod(cls, sel_registerName(name), std::move(imp), types))
        std::fprintf(stderr, "QuarvelExtension: %s was not added\n", name);
}

__attribute__((constructor)) void installHooks() {
    Class* cls = objc_getClass("SBSearchViewController");
    if (!cls) {
        std::fprintf(stderr, "QuarvelExtension: no SBSearchViewController class; nothing hooked\n");
        return;
    }
    ExtensionState& state = extensionState();
    MSHookMessageEx(cls, selector<"loadView">(), imp_implementationWithFunction(loadView),
                    &state.originalLoadView);
    MSHookMessageEx(cls, selector<"tableView:cellForRowAtIndexPath:">(),
                    imp_implementationWithFunction(cellForRow), &state.originalCellForRow);
    MSHookMessageEx(cls, selector<"tableView:didSelectRowAtIndexPath:">(),
                    imp_implementationWithFunction(didSelectRow), &state.originalDidSelectRow);

    auto f = [](auto function) { return imp_implementationWithFunction(function); };
    addMethod(cls, "tableView:accessoryButtonTappedForRowWithIndexPath:", f(accessoryButtonTapped),
              "v@:@@");
    addMethod(cls, "showiPadMenuAtIndexPath:", f(showiPadMenuAtIndexPath), "v@:@");
    addMethod(cls, "tableView:didSelectButton:", f(tableViewDidSelectButton), "v@:@@");
    addMethod(cls, "addMenuItemToArray:withTitle:action:", f(addMenuItemToArray), "v@:@@:");
    addMethod(cls, "showMenuAtIndexPath:", f(showMenuAtIndexPath), "v@:@");
    for (const ExtensionAction& action : extensionActions())
        addMethod(cls, action.selectorName, f(action.method), kActionTypeEncoding);
    addMethod(cls, "mimeTypeForFileAtPath:", f(mimeTypeForFileAtPath), "@@:@");
    addMethod(cls,
              "mailComposeController:didFinishWithResult:error:", f(mailComposeControllerDidFinish),
              "v@:@i@");
    addMethod(cls, "quarvel_setPopoverController:", f(setPopoverController), "v@:@");
    addMethod(cls, "quarvel_popOverController", f(popoverController), "@@:");
    addMethod(cls, "popoverControllerShouldDismissPopover:", f(popoverShouldDismiss), "B@:@");
    addMethod(cls, "popoverControllerDidDismissPopover:", f(popoverDidDismiss), "v@:@");
    addMethod(cls, "canPerformAction:withSender:", f(canPerformAction), "B@::@");
    addMethod(cls, "canBecomeFirstResponder", f(canBecomeFirstResponder), "B@:");
    addMethod(cls, "tableViewGoBack:", f(goBack), "B@:@");
}

}  // namespace
