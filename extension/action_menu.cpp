// The action menu: a popover listing the actions on a pad, the edit menu on a phone.

#include <cctype>
#include <vector>

#include "extension/command_line_logger.h"
#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "extension/qv_table_view_controller.h"
#include "platform/foundation/deployment_settings.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/path_utilities.h"
#include "platform/uikit/uikit.h"
#include "shared/constants.h"
#include "shared/file_type.h"
#include "shared/path_queries.h"

namespace {

struct Entry {
    const char* padTitle;
    const char* phoneTitle;
    const char* action;
};

// The entries that fit the current result, in the order they are offered.
std::vector<Entry> entriesForCurrentResult() {
    std::vector<Entry> entries;
    const DeploymentSettings settings = readDeploymentSettings();
    if (isAppInstalled(settings.iFileBundleIdentifier) && canOpenURL("ifile://"))
        entries.push_back({"Open in iFile", "Open in iFile", "quarvel_openIniFile:"});
    if (isAppInstalled(settings.myFileBundleIdentifier) && canOpenURL("myfile://"))
        entries.push_back({"Open in MyFile", "Open in MyFile", "quarvel_openInMyFile:"});
    entries.push_back({"Delete Item", "Delete Item", "quarvel_deleteItem:"});
    entries.push_back({"Copy Path", "Copy Path", "quarvel_copyPath:"});
    const std::string path = currentItemPath();
    // The link test only runs for a path that is no directory.
    if (!isDirectoryAtPath(path) && !isSymbolicLinkAtPath(path)) {
        entries.push_back({"Attach To Mail", "Attach to Mail", "quarvel_attachToEmail:"});
        entries.push_back({"Upload To Dropbox", "Upload to Dropbox", "quarvel_uploadToDropbox:"});
    } else {
        entries.push_back({"Browse", "Browse", "quarvel_browseDirectory:"});
    }
    const std::string title = currentItemTitle();
    const std::string& type = fileTypeForName(title);
    if (type == "tiff" || type == "jpeg" || type == "png" || type == "gif")
        entries.push_back({"Save to Library", "Save to Library", "quarvel_saveToLibrary:"});
    // The title's last "."-separated piece, lower-cased.
    std::string last =
        title.substr(title.rfind('.') == std::string::npos ? 0 : title.rfind('.') + 1);
    for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (last == "deb")
        entries.push_back({"Install Package", "Install Package", "quarvel_installDebianPackage:"});
    return entries;
}

std::shared_ptr<UIPopoverController> storedPopover(const id& self) {
    return std::dynamic_pointer_cast<UIPopoverController>(
        msgSend<id>(self, selector<"quarvel_popOverController">()));
}

}  // namespace

void showiPadMenuAtIndexPath(const id& self, SEL, const id& indexPath) {
    std::vector<std::string> titles;
    for (const Entry& e : entriesForCurrentResult()) titles.emplace_back(e.padTitle);
    const size_t count = titles.size();
    auto list = QVTableViewController::initWithStyleButtons(1, std::move(titles));
    if (!list) return;
    list->setOtherDelegate(self);
    auto navigation = std::make_shared<UINavigationController>(list);
    auto popover = std::make_shared<UIPopoverController>(navigation);
    msgSend(self, selector<"quarvel_setPopoverController:">(), id(popover));
    auto stored = storedPopover(self);
    if (!stored) return;
    stored->setDelegate(nullptr);
    const double rowHeight = list->tableView()->rowHeight();
    stored->setPopoverContentSizeAnimated(CGSize{400, rowHeight * double(count + 3)}, true);
    auto table = extensionState().resultTableView;
    if (!table) return;
    stored->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
        table->rectForRowAtIndexPath(indexPath), table, UIPopoverArrowDirectionLeft, true);
}

void tableViewDidSelectButton(const id& self, SEL, const id&, const std::string& title) {
    auto popover = storedPopover(self);
    if (title == "Install Package") {
        auto logger = extensionState().logger;
        if (popover) {
            popover->setDelegate(self);
            if (logger)
                popover->setContentViewControllerAnimated(
                    std::make_shared<UINavigationController>(logger), true);
        }
        if (logger)
            logger->executeShellCommandAtPathWithArguments(
                foundation::devicePath(kInstallPackagePath),
                {fileSystemStringFromString(currentItemPath())});
        return;
    }
    if (popover) popover->dismissPopoverAnimated(true);
    static const std::pair<const char*, const char*> kDispatch[] = {
        {"Open in iFile", "quarvel_openIniFile:"},
        {"Open in MyFile", "quarvel_openInMyFile:"},
        {"Delete Item", "quarvel_deleteItem:"},
        {"Attach To Mail", "quarvel_attachToEmail:"},
        {"Upload To Dropbox", "quarvel_uploadToDropbox:"},
        {"Browse", "quarvel_browseDirectory:"},
        {"Save to Library", "quarvel_saveToLibrary:"},
        {"Copy Path", "quarvel_copyPath:"},
    };
    for (const auto& [entry, action] : kDispatch) {
        if (title == entry) {
            msgSend(self, sel_registerName(action), id());
            return;
        }
    }
}

bool popoverShouldDismiss(const id&, SEL, const id&) {
    // The console cannot be closed while the tool runs.
    auto logger = extensionState().logger;
    return !(logger && logger->isExecuting());
}

void popoverDidDismiss(const id& self, SEL, const id&) {
    msgSend(self, selector<"quarvel_setPopoverController:">(), id());
}

void showMenuAtIndexPath(const id& self, SEL, const id& indexPath) {
    auto table = extensionState().resultTableView;
    if (!table) return;
    auto cell = table->cellForRowAtIndexPath(indexPath);
    auto menu = UIMenuController::sharedMenuController();
    CGRect frame = cell ? cell->frame() : CGRect{};
    if (frame.size.width <= 0 || frame.size.height <= 0)
        frame = table->rectForRowAtIndexPath(indexPath);
    const CGPoint center{frame.origin.x + frame.size.width / 2,
                         frame.origin.y + frame.size.height / 2};
    menu->setTargetRectInView(CGRect{center, CGSize{0, 0}}, table);
    auto items = std::make_shared<NSMutableArray>();
    for (const Entry& e : entriesForCurrentResult())
        msgSend(self, selector<"addMenuItemToArray:withTitle:action:">(), id(items),
                std::string(e.phoneTitle), sel_registerName(e.action));
    menu->setMenuItems(items->objects);
    menu->setMenuVisibleAnimated(true, true);
}

void addMenuItemToArray(const id&, SEL, const id& array, const std::string& title, SEL action) {
    if (auto list = std::dynamic_pointer_cast<NSMutableArray>(array))
        list->addObject(std::make_shared<UIMenuItem>(title, action));
}
