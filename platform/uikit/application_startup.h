#pragma once
// The start-up every window program of the platform goes through: the search screen and the
// applications that UIApplicationMain runs. One option parser, one way to make the Qt
// application with the device kind and the desktop services, one screenshot routine.
//
// The options, the same for every program (one meaning, one default each):
//   --idiom phone|pad   the device kind: phone (320 x 568 points, the default) or pad
//                       (768 x 1024)
//   --query TEXT        programs that search only: TEXT in the search field at start
//   --launcher          the search screen only: stay resident as this user's launcher; a
//                       later start with it shows the running screen and exits (with
//                       --screenshot the program runs alone and exits as usual)
//   --screenshot FILE   save the window as a PNG image to FILE once the program is ready, and
//                       exit (an application then runs alone, without its single instance)
//   --after-ms N        with --screenshot: take it after N milliseconds at the latest, ready
//                       or not (default 10000, at most 600000)
//   -h, --help          the usage on standard output, exit status 0
//   URL...              applications only: URLs to open after the launch (no line breaks)
// A usage error is told on standard error with a hint at --help, exit status 2.
//
// The desktop services: the platform's UIKit cannot reach the desktop's services (the
// application workspace that opens URLs and starts applications lives beside it, in
// platform/services), so each program's main names them once, with
// UIApplicationSetDesktopServices, before it starts. startApplication runs that hook once,
// after the Qt application object exists and before the first window or the delegate's launch.
// A program that names none runs with foundation's empty workspace: nothing can be opened or
// started.

#include <QApplication>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Installs the desktop's services into the process (services::installDesktopWorkspace).
using DesktopServicesHook = void (*)();

// The hook the start-up runs; the last one given counts.
void UIApplicationSetDesktopServices(DesktopServicesHook install);

// Runs the hook given (if any), once per process however often it is called.
void UIApplicationInstallDesktopServices();

// What a program is, for its options and its --help.
struct ProgramDescription {
    std::string name;     // in messages and the usage line
    std::string summary;  // what --help says the program does, before the options
    bool takesQuery = false;
    bool takesURLs = false;
    bool takesLauncher = false;
};

struct LaunchOptions {
    static constexpr int kDefaultAfterMs = 10000;
    int64_t idiom = 0;  // UIUserInterfaceIdiomPhone
    std::optional<std::string> query;
    std::string screenshot;
    int afterMs = kDefaultAfterMs;
    std::vector<std::string> urls;
    bool launcher = false;
};

// The options of `argv`, or the exit status when the program is done already: 0 after --help
// (the usage printed), 2 after a usage error (told on standard error).
std::expected<LaunchOptions, int> parseLaunchOptions(int argc, char** argv,
                                                     const ProgramDescription& program);

// The Qt application of the program, named after it, with the device kind of the options and
// the desktop services installed. `argc` must outlive it.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv,
                                               const ProgramDescription& program,
                                               const LaunchOptions& options);

// With --screenshot (else nothing): once `ready()` answers true (asked from the event loop, a
// few times a second and at once) or --after-ms has passed, saves the key window to the file
// and quits the event loop. `status` becomes 1 when the picture could not be written. Not
// ready in time is told on standard error, and the picture is taken anyway.
void screenshotWhenReady(const ProgramDescription& program, const LaunchOptions& options,
                         std::function<bool()> ready, int& status);
