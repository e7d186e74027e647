// The actions of the menu, each working on the current result when it runs.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "extension/bui_alert_view.h"
#include "extension/command_line_logger.h"
#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "extension/mail_actions.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/url_encoding.h"
#include "platform/foundation/utf8.h"
#include "platform/services/mime_types.h"
#include "platform/services/photo_library.h"
#include "platform/uikit/uikit.h"
#include "shared/constants.h"
#include "shared/path_queries.h"

extern char** environ;

namespace {

// Closes the search screen, then hands the item to the application of `scheme`.
void openInApplication(const id& self, const char* scheme) {
    msgSend(self, selector<"dismiss">());
    // The path is absolute, so its own "/" follows the scheme's two slashes.
    UIApplication::sharedApplication()->openURL(std::string(scheme) +
                                                foundation::percentEncodedPath(currentItemPath()));
}

// Runs the removal tool with the item path as one argument, no shell, and waits for it.
void runRemoveTool(const std::string& path) {
    const std::string tool = foundation::devicePath(kQuarvelHelperPath);
    const char* argv[] = {tool.c_str(), "/bin/rm", "-rf", path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                    environ) != 0)
        return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void quarvel_openIniFile(const id& self, SEL, const id&) { openInApplication(self, "ifile://"); }

void quarvel_openInMyFile(const id& self, SEL, const id&) { openInApplication(self, "myfile://"); }

void quarvel_uploadToDropbox(const id& self, SEL, const id&) {
    openInApplication(self, "quarvel://");
}

void quarvel_copyPath(const id&, SEL, const id&) {
    const std::string path = currentItemPath();
    const std::string uri = "file://" + foundation::percentEncodedPath(path);
    // A name that is not UTF-8 has no text of its own, and its text with replacement characters
    // could name another file: a paste that takes only text gets the file URI instead.
    UIPasteboard::generalPasteboard()->setItemRepresentations({
        {"application/octet-stream", path},
        {"text/uri-list", uri + "\r\n"},
        {"text/plain", foundation::isValidUTF8(path) ? path : uri},
    });
}

void quarvel_browseDirectory(const id& self, SEL, const id&) {
    const std::string path = currentItemPath();
    id header = object_getIvar(self, "_searchHeader");
    id field = msgSend<id>(header, selector<"searchField">());
    msgSend(field, selector<"setText:">(), path);
    msgSend(searchModel(), selector<"setQueryString:">(), path);
}

void quarvel_saveToLibrary(const id&, SEL, const id&) {
    auto image = UIImage::imageWithContentsOfFile(currentItemPath());
    if (!image) return;
    // The library's answer does not change the text.
    services::writeImageToSavedPhotosAlbum(
        image->encodedBytes(), static_cast<int>(image->imageOrientation()),
        [](bool, const std::string&) { showProgressHUD("Saved!"); });
}

std::string mimeTypeForFileAtPath(const id&, SEL, const std::string& path) {
    if (!foundation::fileExistsAtPath(path)) return {};
    auto type = services::mimeTypeForExtension(foundation::pathExtension(path));
    return type ? *type : "text/plain";
}

void quarvel_deleteItem(const id& self, SEL, const id&) {
    auto alert = std::make_shared<BUIAlertView>(
        "Confirm", "Are you sure you want to delete " + currentItemTitle(), nullptr, "Cancel",
        std::vector<std::string>{"Delete"});
    // The block keeps the controller alive until it has run.
    alert->showWithDismissBlock([self](const id& alertView, int64_t index, const std::string&) {
        auto shown = std::dynamic_pointer_cast<UIAlertView>(alertView);
        if (shown && index == shown->cancelButtonIndex()) return;
        runRemoveTool(currentItemPath());
        msgSend(self, selector<"_deselectTableViewCell">());
    });
}

void quarvel_installDebianPackage(const id& self, SEL, const id&) {
    auto logger = extensionState().logger;
    auto controller = std::dynamic_pointer_cast<UIViewController>(self);
    if (!logger || !controller) return;
    auto navigation = std::make_shared<UINavigationController>(logger);
    navigation->setModalTransitionStyle(0);
    const std::string argument = fileSystemStringFromString(currentItemPath());
    controller->presentViewControllerAnimatedCompletion(navigation, true, [logger, argument] {
        logger->executeShellCommandAtPathWithArguments(foundation::devicePath(kInstallPackagePath),
                                                       {argument});
    });
}
