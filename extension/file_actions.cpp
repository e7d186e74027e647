// The actions of the menu, each working on the current result when it runs.

#include <sys/stat.h>

#include <QTimer>
#include <cerrno>
#include <string>
#include <vector>

#include "extension/bui_alert_view.h"
#include "extension/command_line_logger.h"
#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "extension/mail_actions.h"
#include "platform/foundation/application_workspace.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/task.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/root_rights.h"
#include "platform/foundation/url_encoding.h"
#include "platform/foundation/utf8.h"
#include "platform/services/mime_types.h"
#include "platform/services/photo_library.h"
#include "platform/uikit/ui_application_main.h"
#include "platform/uikit/uikit.h"
#include "shared/constants.h"
#include "shared/path_queries.h"

namespace {

// Closes the search screen, then hands the item to the application of `scheme`.
void openInApplication(const id& self, const char* scheme) {
    msgSend(self, selector<"dismiss">());
    // The path is absolute, so its own "/" follows the scheme's two slashes.
    UIApplication::sharedApplication()->openURL(std::string(scheme) +
                                                foundation::percentEncodedPath(currentItemPath()));
}

// How often, and how many times, an upload request is offered to a settings application that
// was just started, before it goes the desktop's way.
constexpr int kHandOverRetryMs = 100;
constexpr int kHandOverAttempts = 100;

// Offers the request to the running settings application as the search screen's.
bool handOverUpload(const std::string& url) {
    return UIApplicationHandOverURL(kSettingsAppProgram, url, kSearchScreenBundleIdentifier);
}

void handOverUploadOnceListening(const std::string& url, int attemptsLeft) {
    QTimer::singleShot(kHandOverRetryMs, [url, attemptsLeft] {
        if (handOverUpload(url)) return;
        if (attemptsLeft > 1)
            handOverUploadOnceListening(url, attemptsLeft - 1);
        else
            UIApplication::sharedApplication()->openURL(url);
    });
}

// Whether the item is gone: the check finds nothing there, or, where the check cannot see,
// the tool says it succeeded.
bool itemIsGone(const std::string& path, const TaskEnd& run) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) return false;
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return run.terminationReason == NSTaskTerminationReasonExit && run.terminationStatus == 0;
}

// Why the item is still there, in the words of the tool (or of pkexec) when it gave any.
std::string reasonFor(const std::string& program, const TaskEnd& run) {
    if (!run.launchError.empty()) return "quarvelhelper could not be started: " + run.launchError;
    const std::string firstLine = run.standardError.substr(0, run.standardError.find('\n'));
    if (!firstLine.empty()) return firstLine;
    if (run.terminationReason == NSTaskTerminationReasonExit &&
        foundation::rootRightsWereRefused(program, run.terminationStatus))
        return "not authorised: pkexec ended with status " + std::to_string(run.terminationStatus);
    if (run.terminationReason == NSTaskTerminationReasonUncaughtSignal)
        return "quarvelhelper was ended by signal " + std::to_string(run.terminationStatus);
    return "quarvelhelper ended with status " + std::to_string(run.terminationStatus);
}

}  // namespace

void quarvel_openIniFile(const id& self, SEL, const id&) { openInApplication(self, "ifile://"); }

void quarvel_openInMyFile(const id& self, SEL, const id&) { openInApplication(self, "myfile://"); }

// The request goes over the settings application's own socket with the search screen's proof,
// so that it uploads without asking; a URL through the desktop, which any program or web page
// can send, would make it ask first. A settings application that is not running is started
// and given the request once it listens; one that never listens gets it the desktop's way.
void quarvel_uploadToDropbox(const id& self, SEL, const id&) {
    msgSend(self, selector<"dismiss">());
    const std::string url = uploadURLForPath(currentItemPath());
    if (handOverUpload(url)) return;
    if (foundation::defaultWorkspace().launchApplication(kSettingsAppBundleIdentifier))
        handOverUploadOnceListening(url, kHandOverAttempts);
    else
        UIApplication::sharedApplication()->openURL(url);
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
        // The item path as one argument, byte for byte, no shell; the tool runs off the UI
        // thread, and its end comes back to it.
        const std::string path = currentItemPath();
        const std::vector<std::string> command = foundation::commandWithRootRights(
            foundation::devicePath(kQuarvelHelperPath), {"/bin/rm", "-rf", path});
        runTaskToEnd(command.front(), {command.begin() + 1, command.end()},
                     foundation::devicePath("/var/root"),
                     [self, path, program = command.front()](const TaskEnd& run) {
                         msgSend(self, selector<"_deselectTableViewCell">());
                         // A deletion says nothing; one that left the item behind says so, never
                         // that it is done.
                         if (itemIsGone(path, run)) return;
                         std::make_shared<UIAlertView>(
                             "Not Deleted", path + " was not deleted. " + reasonFor(program, run),
                             nullptr, "Okay", std::vector<std::string>{})
                             ->show();
                     });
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
