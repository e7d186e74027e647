/*
 * Turns a command line into LaunchOptions, builds the Qt application from them and runs the timer
 * that takes a screenshot and ends the program. Parsing touches no Qt object, so a program can
 * parse first and leave with the returned status before any application exists. The desktop hook
 * is one process-wide value: it has to be set before startApplication, which spends its single
 * chance to run.
 */
#include "platform/uikit/application_startup.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/uikit/device_style.h"
#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_window.h"

namespace {

// Null means that no hook was given. Being atomic, it may be set on one thread while another
// installs.
std::atomic<DesktopServicesHook> desktopServices{nullptr};

// A long, like the result of strtol, so the parser compares before it narrows; the limit itself
// fits an int.
constexpr long kLongestAfterMs = 600000;
constexpr int kReadyCheckMs = 20;

// The optional parts hang on the same takes... flags that parseLaunchOptions tests, so the help
// offers just what the parser accepts. A new option has to be added in both places.
std::string usage(const ProgramDescription& program) {
    std::string text = "usage: " + program.name + " [--idiom phone|pad]" +
                       (program.takesQuery ? " [--query TEXT]" : "") +
                       (program.takesLauncher ? " [--launcher]" : "") +
                       " [--screenshot FILE.png [--after-ms N]]" +
                       (program.takesURLs ? " [URL...]" : "") + "\n\n" + program.summary +
                       "\n\n"
                       "  --idiom KIND       phone (320 x 568 points, the default) or pad "
                       "(768 x 1024)\n";
    if (program.takesQuery)
        text += "  --query TEXT       put TEXT in the search field at start and search for it\n";
    if (program.takesLauncher)
        text +=
            "  --launcher         run as this user's launcher: the screen stays resident, Escape\n"
            "                     and Cancel hide it, and a later start with --launcher shows the\n"
            "                     running screen with an empty field and exits at once (bind a\n"
            "                     desktop shortcut to it)\n";
    text +=
        "  --screenshot FILE  once the program is ready, save its window as a PNG image to FILE\n"
        "                     and exit\n"
        "  --after-ms N       with --screenshot: take it after N milliseconds at the latest\n"
        "                     (default " +
        std::to_string(LaunchOptions::kDefaultAfterMs) +
        "), ready or not\n"
        "  -h, --help         this text\n";
    if (program.takesURLs)
        text +=
            "  URL                opened after the launch; a running instance of this user gets\n"
            "                     them instead, and this start exits\n";
    text += "\nExit status: 0, or 1 when the screenshot could not be written, 2 for bad usage.\n";
    return text;
}

// Returns the error ready-made, so that the parser can report and leave in one return statement.
std::unexpected<int> usageError(const ProgramDescription& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.name.c_str(),
                 message.c_str(), program.name.c_str());
    return std::unexpected(2);
}

}  // namespace

void UIApplicationSetDesktopServices(DesktopServicesHook install) { desktopServices = install; }

void UIApplicationInstallDesktopServices() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The hook is read inside the once: a first call that finds none uses it up too, and a
        // hook set afterwards is not run.
        if (const DesktopServicesHook install = desktopServices.load()) install();
    });
}

std::expected<LaunchOptions, int> parseLaunchOptions(int argc, char** argv,
                                                     const ProgramDescription& program) {
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i onto the value, so the loop does not read it again as an argument. At the end of
        // argv it yields null and leaves i alone. A value is taken whatever it looks like:
        // "--query --launcher" searches for the text "--launcher".
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Arguments are judged from left to right, so a usage error before --help wins, and
        // whatever follows it is not looked at.
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage(program).c_str(), stdout);
            return std::unexpected(0);
        } else if (arg == "--idiom") {
            const char* kind = value();
            if (kind && std::string(kind) == "phone")
                options.idiom = UIUserInterfaceIdiomPhone;
            else if (kind && std::string(kind) == "pad")
                options.idiom = UIUserInterfaceIdiomPad;
            else
                return usageError(program, "--idiom needs phone or pad");
        } else if (arg == "--query" && program.takesQuery) {
            const char* text = value();
            // Only a missing text is an error. An empty one is kept, and the optional then differs
            // from one never given.
            if (!text) return usageError(program, "--query needs a text");
            options.query = text;
        } else if (arg == "--launcher" && program.takesLauncher) {
            options.launcher = true;
        } else if (arg == "--screenshot") {
            const char* file = value();
            // An empty name is refused because an empty screenshot field means that none was asked
            // for.
            if (!file || !*file) return usageError(program, "--screenshot needs a file");
            options.screenshot = file;
        } else if (arg == "--after-ms") {
            const char* number = value();
            char* end = nullptr;
            const long ms = number ? std::strtol(number, &end, 10) : -1;
            // The null test comes first, as the others read through the pointers. "" is caught by
            // *number, "12x" by *end, which points at the x, and a number too big for long comes
            // back as the largest long, above the limit.
            if (!number || !*number || *end || ms < 0 || ms > kLongestAfterMs)
                return usageError(program, "--after-ms needs a number of milliseconds up to " +
                                               std::to_string(kLongestAfterMs));
            options.afterMs = int(ms);
        } else if ((!arg.empty() && arg[0] == '-') || !program.takesURLs) {
            // Also reached by a known option that this program does not take: --query without
            // takesQuery fails its own branch and falls through to here.
            return usageError(program, "unknown argument " + arg);
        } else if (arg.find_first_of("\r\n") != std::string::npos) {
            // A URL never holds a line break; one here would split the hand-over's lines.
            return usageError(program, "a URL holds a line break");
        } else {
            options.urls.push_back(arg);
        }
    }
    return options;
}

std::unique_ptr<QApplication> startApplication(int& argc, char** argv,
                                               const ProgramDescription& program,
                                               const LaunchOptions& options) {
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(uikit::toQString(program.name));
    // QApplication takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new DeviceStyle);
    UIDevice::currentDevice()->setUserInterfaceIdiom(options.idiom);
    UIApplicationInstallDesktopServices();
    return application;
}

void screenshotWhenReady(const ProgramDescription& program, const LaunchOptions& options,
                         std::function<bool()> ready, int& status) {
    if (options.screenshot.empty()) return;
    // The application owns the timer, which has to outlive this function.
    auto* check = new QTimer(QApplication::instance());
    // Shared with the lambda, so it lives on after the return. It starts now, so time spent before
    // the event loop runs counts towards the limit.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    check->setInterval(kReadyCheckMs);
    // Program, options and ready are copied, but status is a reference: the caller's variable must
    // live until the event loop has ended.
    QObject::connect(check, &QTimer::timeout, [=, &status] {
        const bool isReady = ready();
        // Readiness is asked before the clock, so a program ready on the very last tick is not
        // reported as late. With a limit of 0 the first tick, about 20 ms in, takes the picture.
        if (!isReady && !clock->hasExpired(options.afterMs)) return;
        check->stop();
        if (!isReady)
            std::fprintf(stderr, "%s: not ready after %d ms; the picture is taken as it is\n",
                         program.name.c_str(), options.afterMs);
        auto window = UIWindow::keyWindow();
        // Without a key window the null picture takes the same failure path as a file that cannot
        // be written.
        const QPixmap picture = window ? window->widget()->grab() : QPixmap();
        // The format is named, so the file's suffix does not choose it: "shot.jpg" gets PNG data
        // too.
        if (picture.isNull() || !picture.save(uikit::toQString(options.screenshot), "PNG")) {
            std::fprintf(stderr, "%s: cannot write the screenshot %s\n", program.name.c_str(),
                         options.screenshot.c_str());
            status = 1;
        }
        // Quits after a failure as well; the failure reaches the caller through status alone.
        QApplication::quit();
    });
    check->start();
}
