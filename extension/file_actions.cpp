// The actions of the menu, each working on the current result when it runs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <cstring>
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

extern char** environ;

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

// At most this much of what the removal tool writes is kept; its first line is the reason shown.
constexpr size_t kKeptToolOutput = 4096;

// How a run of the removal tool went.
struct RemovalRun {
    bool started = false;
    std::string launchError;     // why it did not start
    int status = 0;              // its exit status
    int signal = 0;              // the signal that ended it, or 0
    std::string firstErrorLine;  // the first line it wrote to standard error
};

// Runs the removal tool with the item path as one argument, byte for byte, no shell, and waits
// for it to end, reading what it says on standard error meanwhile (a tool that fills the pipe
// would otherwise never end).
RemovalRun runRemoveTool(const std::string& path) {
    RemovalRun run;
    const std::string tool = foundation::devicePath(kQuarvelHelperPath);
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        run.launchError = std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const std::vector<std::string> command =
        foundation::commandWithRootRights(tool, {"/bin/rm", "-rf", path});
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    if (error != 0) {
        close(errors[0]);
        run.launchError = std::strerror(error);
        return run;
    }
    run.started = true;
    std::string said;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(errors[0], chunk, sizeof chunk);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
        if (got > 0 && said.size() < kKeptToolOutput) said.append(chunk, size_t(got));
    }
    close(errors[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    else
        run.status = WEXITSTATUS(status);
    run.firstErrorLine = said.substr(0, said.find('\n'));
    return run;
}

// Whether the item is gone: the check finds nothing there, or, where the check cannot see,
// the tool says it succeeded.
bool itemIsGone(const std::string& path, const RemovalRun& run) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) return false;
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return run.started && run.status == 0;
}

// Why the item is still there, in the tool's own words when it gave any.
std::string reasonFor(const RemovalRun& run) {
    if (!run.started) return "quarvelhelper could not be started: " + run.launchError;
    if (!run.firstErrorLine.empty()) return run.firstErrorLine;
    if (run.signal) return "quarvelhelper was ended by signal " + std::to_string(run.signal);
    return "quarvelhelper ended with status " + std::to_string(run.status);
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
        const std::string path = currentItemPath();
        const RemovalRun run = runRemoveTool(path);
        msgSend(self, selector<"_deselectTableViewCell">());
        // A deletion says nothing; one that left the item behind says so, never that it is done.
        if (itemIsGone(path, run)) return;
        std::make_shared<UIAlertView>("Not Deleted", path + " was not deleted. " + reasonFor(run),
                                      nullptr, "Okay", std::vector<std::string>{})
            ->show();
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
