#include "extension/action_table.h"

#include <cctype>

#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "shared/file_type.h"
#include "shared/path_queries.h"

namespace {

bool always(const MenuSubject&) { return true; }

bool iFileOpensURLs(const MenuSubject& subject) {
    return isAppInstalled(subject.settings.iFileBundleIdentifier) && canOpenURL("ifile://");
}

bool myFileOpensURLs(const MenuSubject& subject) {
    return isAppInstalled(subject.settings.myFileBundleIdentifier) && canOpenURL("myfile://");
}

// Mail and upload take a file; browsing takes a folder or a link.
bool isFile(const MenuSubject& subject) { return !subject.browsable; }
bool isBrowsable(const MenuSubject& subject) { return subject.browsable; }

// Judged by the title alone, as the photo library takes these kinds.
bool isSavableImage(const MenuSubject& subject) {
    const std::string& type = fileTypeForName(subject.title);
    return type == "tiff" || type == "jpeg" || type == "png" || type == "gif";
}

// The title's last "."-separated piece, lower-cased, is "deb"; a title without "." counts whole.
bool isPackageName(const MenuSubject& subject) {
    const std::string& title = subject.title;
    const size_t dot = title.rfind('.');
    std::string last = title.substr(dot == std::string::npos ? 0 : dot + 1);
    for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return last == "deb";
}

// The pad titles of mail and upload differ from the phone's in letter case.
const ExtensionAction kActions[] = {
    {"Open in iFile", "Open in iFile", "quarvel_openIniFile:", quarvel_openIniFile, iFileOpensURLs},
    {"Open in MyFile", "Open in MyFile", "quarvel_openInMyFile:", quarvel_openInMyFile,
     myFileOpensURLs},
    {"Delete Item", "Delete Item", "quarvel_deleteItem:", quarvel_deleteItem, always},
    {"Copy Path", "Copy Path", "quarvel_copyPath:", quarvel_copyPath, always},
    {"Attach To Mail", "Attach to Mail", "quarvel_attachToEmail:", quarvel_attachToEmail, isFile},
    {"Upload To Dropbox", "Upload to Dropbox", "quarvel_uploadToDropbox:", quarvel_uploadToDropbox,
     isFile},
    {"Browse", "Browse", "quarvel_browseDirectory:", quarvel_browseDirectory, isBrowsable},
    {"Save to Library", "Save to Library", "quarvel_saveToLibrary:", quarvel_saveToLibrary,
     isSavableImage},
    {"Install Package", "Install Package", "quarvel_installDebianPackage:",
     quarvel_installDebianPackage, isPackageName, PadChoice::installInPopover},
};

}  // namespace

std::span<const ExtensionAction> extensionActions() { return kActions; }

MenuSubject currentMenuSubject() {
    MenuSubject subject;
    subject.title = currentItemTitle();
    const std::string path = currentItemPath();
    // The link test only runs for a path that is no directory.
    subject.browsable = isDirectoryAtPath(path) || isSymbolicLinkAtPath(path);
    subject.settings = foundation::readDeploymentSettings();
    return subject;
}

std::vector<const ExtensionAction*> actionsOffered(const MenuSubject& subject) {
    std::vector<const ExtensionAction*> offered;
    for (const ExtensionAction& action : kActions)
        if (action.offered(subject)) offered.push_back(&action);
    return offered;
}

const ExtensionAction* actionWithPadTitle(std::string_view title) {
    for (const ExtensionAction& action : kActions)
        if (title == action.padTitle) return &action;
    return nullptr;
}

bool isExtensionAction(SEL action) {
    for (const ExtensionAction& entry : kActions)
        if (action == sel_registerName(entry.selectorName)) return true;
    return false;
}
