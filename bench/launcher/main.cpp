// bench-launcher: how soon the search screen is there for typing after the launcher's command
// (springboard --launcher, what a desktop shortcut runs), on an X server of its own (Xvfb, no
// window manager). Cold: no resident screen, the command starts one. Warm: the resident screen
// was hidden with Escape, and the command hands it the show and exits. Each time runs from the
// command's start to the window mapped (the X server's MapNotify) and to ready for typing (the
// screen's ready mark: its window mapped and active with the field focused, written on the
// descriptor QUARVEL_READY_FD names). Beside them, measured in the same run: rofi's cold start
// (rofi -show filebrowser) to its window mapped (rofi tells nothing more of its readiness), and
// the toolkit's floor, a program of the screen's toolkit with one focused line edit and nothing
// else, to mapped and ready.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/query/bench_tree.h"
#include "bench/timing.h"

extern char** environ;

using bench::Clock;
using bench::loadAverage;
using bench::median;
using bench::verdict;

namespace {

constexpr int kColdRuns = 7;
constexpr int kWarmRuns = 15;
constexpr int kLimitMs = 20000;
// Between a hide and the next show, as long as a person takes at the least to press the
// shortcut again.
constexpr int kHiddenMs = 300;
constexpr double kWarmGoalMs = 50;

double msSince(Clock::time_point start) { return bench::secondsSince(start) * 1000; }

void pause(int ms) { ::poll(nullptr, 0, ms); }

// Starts `argv` with `environment`, standard output and error on /dev/null; `readyFd`, when
// given, becomes its descriptor 3.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            int readyFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (readyFd >= 0) posix_spawn_file_actions_adddup2(&actions, readyFd, 3);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    return entries;
}

void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, colon - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = colon + 1;
    }
    return false;
}

// The bench's X server and what it sees of top-level windows being mapped and unmapped.
class Display {
  public:
    bool start() {
        int number[2];
        if (::pipe(number) != 0) return false;
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(number[1]), "-nolisten", "tcp",
                         "-screen", "0", "1280x1024x24"},
                        currentEnvironment());
        ::close(number[1]);
        std::string digits;
        pollfd readable{number[0], POLLIN, 0};
        char c;
        while (::poll(&readable, 1, kLimitMs) > 0 && ::read(number[0], &c, 1) == 1 && c != '\n')
            digits += c;
        ::close(number[0]);
        if (server_ < 0 || digits.empty()) return false;
        name_ = ":" + digits;
        connection_ = xcb_connect(name_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        return true;
    }
    ~Display() {
        if (connection_) xcb_disconnect(connection_);
        end(server_);
    }
    const std::string& name() const { return name_; }
    int fd() const { return xcb_get_file_descriptor(connection_); }

    // The top-level windows mapped (true) or unmapped (false) since the last call.
    std::vector<std::pair<xcb_window_t, bool>> changes() {
        std::vector<std::pair<xcb_window_t, bool>> seen;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY)
                seen.emplace_back(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, true);
            else if (type == XCB_UNMAP_NOTIFY)
                seen.emplace_back(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window,
                                  false);
            std::free(event);
        }
        return seen;
    }

  private:
    pid_t server_ = -1;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
};

// A session bus of the bench's own, as a desktop session has one: the toolkit asks it for the
// accessibility bus at the first widget text, and without any bus it tries to start one.
class SessionBus {
  public:
    bool start() {
        int address[2];
        if (::pipe(address) != 0) return false;
        daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--print-address=" + std::to_string(address[1])},
                        currentEnvironment());
        ::close(address[1]);
        pollfd readable{address[0], POLLIN, 0};
        char c;
        while (::poll(&readable, 1, kLimitMs) > 0 && ::read(address[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(address[0]);
        return daemon_ > 0 && !address_.empty();
    }
    ~SessionBus() { end(daemon_); }
    const std::string& address() const { return address_; }

  private:
    pid_t daemon_ = -1;
    std::string address_;
};

struct Times {
    double mappedMs = -1;
    double readyMs = -1;
    double exitedMs = -1;  // the command's own run, when it is waited for
};

// Waits, at most kLimitMs from `start`, for a window to be mapped (or unmapped, `mapped`
// false), the ready mark on `readyFd` when it is given, and `command`'s exit when it is given.
bool waitFor(Display& display, Clock::time_point start, Times& times, bool mapped = true,
             int readyFd = -1, pid_t command = -1) {
    bool windowDone = false, readyDone = readyFd < 0, exitDone = command < 0;
    std::string marks;
    struct Descriptor {
        int fd = -1;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } exitFd;
    while (!(windowDone && readyDone && exitDone)) {
        for (const auto& [window, isMapped] : display.changes())
            if (isMapped == mapped && !windowDone) {
                windowDone = true;
                times.mappedMs = msSince(start);
            }
        if (!exitDone && exitFd.fd < 0) {
            exitFd.fd = int(::syscall(SYS_pidfd_open, command, 0));
            if (exitFd.fd < 0) return false;
        }
        if (!exitDone) {
            int status = 0;
            if (::waitpid(command, &status, WNOHANG) == command) {
                exitDone = true;
                times.exitedMs = msSince(start);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
            }
        }
        if (windowDone && readyDone && exitDone) break;
        const double left = kLimitMs - msSince(start);
        if (left <= 0) return false;
        pollfd watched[3] = {{display.fd(), POLLIN, 0},
                             {readyDone ? -1 : readyFd, POLLIN, 0},
                             {exitDone ? -1 : exitFd.fd, POLLIN, 0}};
        ::poll(watched, 3, int(left) + 1);
        if (!readyDone && (watched[1].revents & (POLLIN | POLLHUP))) {
            char buffer[64];
            const ssize_t got = ::read(readyFd, buffer, sizeof buffer);
            if (got <= 0) return false;
            marks.append(buffer, size_t(got));
            if (marks.find("ready\n") != std::string::npos) {
                readyDone = true;
                times.readyMs = msSince(start);
            }
        }
    }
    return true;
}

// One cold start of `command`, ended once its window is mapped (and, with `marks`, once it wrote
// its ready mark on descriptor 3); false when it did not show within kLimitMs.
bool coldStart(Display& display, const std::vector<std::string>& command,
               const std::vector<std::string>& environment, bool marks, Times& times) {
    int ready[2] = {-1, -1};
    if (marks && ::pipe2(ready, O_CLOEXEC) != 0) return false;
    display.changes();
    const auto start = Clock::now();
    const pid_t started = spawn(command, environment, ready[1]);
    if (ready[1] >= 0) ::close(ready[1]);
    const bool shown = started > 0 && waitFor(display, start, times, true, ready[0]);
    end(started);
    if (ready[0] >= 0) ::close(ready[0]);
    return shown;
}

std::vector<double> column(const std::vector<Times>& runs, double Times::*field) {
    std::vector<double> values;
    for (const Times& t : runs) values.push_back(t.*field);
    return values;
}

}  // namespace

int main() {
    Display display;
    if (!display.start()) {
        std::fprintf(stderr, "bench-launcher: cannot start Xvfb\n");
        return 1;
    }
    SessionBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "bench-launcher: cannot start dbus-daemon\n");
        return 1;
    }
    const bench::TempFolder folder("bench-launcher");
    const std::string& runtime = folder.path;
    if (runtime.empty()) {
        std::fprintf(stderr, "bench-launcher: cannot make a temporary folder\n");
        return 1;
    }
    const std::string home = runtime + "/home";
    std::filesystem::create_directories(home);
    std::vector<std::string> environment;
    for (const std::string& entry : currentEnvironment()) {
        const auto replaced = {"DISPLAY=",      "WAYLAND_DISPLAY=",  "XDG_RUNTIME_DIR=",
                               "QUARVEL_ROOT=", "QT_QPA_PLATFORM=",  "HOME=",
                               "XAUTHORITY=",   "QUARVEL_READY_FD=", "DBUS_SESSION_BUS_ADDRESS="};
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const char* name) { return entry.rfind(name, 0) == 0; }))
            environment.push_back(entry);
    }
    environment.insert(environment.end(),
                       {"DISPLAY=" + display.name(), "XDG_RUNTIME_DIR=" + runtime, "HOME=" + home,
                        "QUARVEL_ROOT=" QUARVEL_DEVICE_DIR, "QT_QPA_PLATFORM=xcb",
                        "QUARVEL_READY_FD=3", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});

    const std::vector<std::string> launcherCommand = {SPRINGBOARD, "--launcher"};
    struct Program {
        const char* name;
        std::vector<std::string> command;
        bool marks;
        std::vector<Times> runs;
    };
    std::vector<Program> programs = {{"the launcher", launcherCommand, true, {}},
                                     {"the toolkit's floor", {TOOLKIT_FLOOR}, true, {}}};
    const bool haveRofi = onPath("rofi");
    if (haveRofi) programs.push_back({"rofi", {"rofi", "-show", "filebrowser"}, false, {}});
    // Round by round, one cold start of each, so that a change of the machine's pace meets all
    // alike. The first round is not counted: it brings the programs and their files into the
    // cache.
    for (int round = 0; round <= kColdRuns; ++round)
        for (Program& program : programs) {
            Times times;
            if (!coldStart(display, program.command, environment, program.marks, times)) {
                std::fprintf(stderr, "bench-launcher: %s did not show within %d ms\n", program.name,
                             kLimitMs);
                return 1;
            }
            if (round > 0) program.runs.push_back(times);
        }

    // The warm shows: a resident screen hidden with Escape, and the command again.
    std::vector<Times> warm;
    int marks[2];
    if (::pipe2(marks, O_CLOEXEC) != 0) return 1;
    display.changes();
    const pid_t screen = spawn(launcherCommand, environment, marks[1]);
    ::close(marks[1]);
    Times first;
    bool failed = screen < 0 || !waitFor(display, Clock::now(), first, true, marks[0]);
    for (int show = 0; show <= kWarmRuns && !failed; ++show) {
        Times hidden;
        const pid_t escape = spawn({"xdotool", "key", "Escape"}, environment);
        failed =
            escape < 0 || !waitFor(display, Clock::now(), hidden, /*mapped=*/false, -1, escape);
        if (failed) break;
        pause(kHiddenMs);
        display.changes();
        const auto shown = Clock::now();
        const pid_t command = spawn(launcherCommand, environment);
        Times t;
        failed = command < 0 || !waitFor(display, shown, t, true, marks[0], command);
        if (show > 0) warm.push_back(t);
    }
    end(screen);
    ::close(marks[0]);
    if (failed) {
        std::fprintf(stderr, "bench-launcher: the launcher did not show within %d ms\n", kLimitMs);
        return 1;
    }
    const std::vector<Times>&cold = programs[0].runs, &floor = programs[1].runs;
    const std::vector<Times> rofi = haveRofi ? programs[2].runs : std::vector<Times>();

    const double coldMapped = median(column(cold, &Times::mappedMs)),
                 coldReady = median(column(cold, &Times::readyMs)),
                 warmMapped = median(column(warm, &Times::mappedMs)),
                 warmReady = median(column(warm, &Times::readyMs)),
                 warmCommand = median(column(warm, &Times::exitedMs)),
                 floorMapped = median(column(floor, &Times::mappedMs)),
                 floorReady = median(column(floor, &Times::readyMs)),
                 rofiMapped = median(column(rofi, &Times::mappedMs));
    std::printf(
        "Quarvel launcher benchmark: Xvfb %s without a window manager, a session bus of its own, "
        "medians of %d rounds of cold starts and %d shows of the resident screen (load average "
        "%.1f)\n",
        display.name().c_str(), kColdRuns, kWarmRuns, loadAverage());
    std::printf("  %-44s %8s %8s\n", "", "mapped", "ready");
    std::printf("  %-44s %6.1f ms %6.1f ms\n", "cold: springboard --launcher", coldMapped,
                coldReady);
    std::printf("  %-44s %6.1f ms %6.1f ms   (the command itself exits after %.1f ms)\n",
                "warm: springboard --launcher, screen resident", warmMapped, warmReady,
                warmCommand);
    std::printf("  %-44s %6.1f ms %6.1f ms   (a window of one line edit, focused)\n",
                "cold: the toolkit's floor", floorMapped, floorReady);
    if (haveRofi)
        std::printf("  %-44s %6.1f ms %8s   (to its window mapped: rofi gives no ready mark)\n",
                    "cold: rofi -show filebrowser", rofiMapped, "-");
    else
        std::printf("  %-44s rofi not installed\n", "cold: rofi -show filebrowser");
    std::printf("  goal: warm show ready within %.0f ms: %.1f ms (%s)\n", kWarmGoalMs, warmReady,
                verdict(warmReady <= kWarmGoalMs));
    if (haveRofi)
        std::printf(
            "  goal: cold start ready no slower than rofi's mapped: %.1f ms vs %.1f ms (%s)\n",
            coldReady, rofiMapped, verdict(coldReady <= rofiMapped));
    else
        std::printf(
            "  goal: cold start no slower than rofi's: not measured (rofi not installed)\n");
    return 0;
}
