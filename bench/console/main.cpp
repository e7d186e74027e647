// bench-console: how long a real child process's output takes to pass through the console,
// against the time to put the same text into the same kind of view in one piece, and the
// longest pause of the event loop during the run (and how much of it the UI thread spent
// working, which other load on the machine does not lengthen); for output in 80-column lines, for
// the same amount on one line (base64 without line breaks), for progress lines ended by
// carriage returns, and for a mix of the three with UTF-8 and invalid bytes. A second process
// keeps one core busy meanwhile, as other work on a small machine would.
//
// bench-console [MEGABYTES]: 20 MB of each by default. A run that takes longer than a minute
// is stopped and reported as such.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extension/command_line_logger.h"
#include "platform/foundation/objects/task.h"

namespace {

constexpr double kRatioGoal = 1.3;
constexpr double kPauseGoalMs = 50.0;
constexpr int kRounds = 3;
constexpr int kLimitMs = 60'000;

struct Case {
    const char* name;
    std::string piece;  // the tool writes this again and again
    bool lines;         // each piece followed by a line break
};

struct Figures {
    double console = 0, inOnePiece = 0, pause = 0, busy = 0;
    bool finished = true;
    bool intact = true;  // the view shows exactly what the tool wrote
};

// The CPU time the calling thread has used, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Shown {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<CommandLineLogger> logger;
};

Shown showConsole() {
    Shown s;
    s.window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    s.logger = std::make_shared<CommandLineLogger>();
    s.window->setRootViewController(std::make_shared<UINavigationController>(s.logger));
    s.window->makeKeyAndVisible();
    QApplication::processEvents();
    return s;
}

// A process that keeps one core busy until it is killed, or this one ends.
pid_t startBusyProcess() {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    return pid;
}

// The console shows 7-bit ASCII as it is and every other byte as U+FFFD.
std::string asShown(const std::string& bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) shown.append(c & 0x80 ? "\xEF\xBF\xBD" : std::string(1, c));
    return shown;
}

// Some 80-column lines, a 4 KB line, progress ended by carriage returns, text in UTF-8 and
// bytes that are no UTF-8.
std::string mixedPiece() {
    std::string piece;
    for (int i = 0; i < 4; ++i)
        piece += "console benchmark line: the quick brown fox jumps over the lazy dog 0123456789\n";
    while (piece.size() < 4096 + 4 * 80) piece += "Y29uc29sZSBiZW5jaG1hcmsgbGluZTo";
    piece += "\n";
    for (int tenth = 0; tenth <= 10; ++tenth)
        piece += "\rUnpacking archive: " + std::to_string(tenth * 10) + "% [=====>    ]";
    piece +=
        "\nGr\xC3\xBC\xC3\x9F"
        "e, \xE6\x97\xA5\xE6\x9C\xAC, broken \xFF\xFE\xC3( and cut \xE2\x82";
    return piece;
}

std::string repeated(const std::string& piece, size_t bytes) {
    std::string all;
    all.reserve(bytes + piece.size());
    while (all.size() < bytes) all += piece;
    all.resize(bytes);
    return all;
}

Figures measure(const Case& c, size_t bytes) {
    const std::string script = std::string(c.lines ? "yes \"$1\"" : "yes \"$1\" | tr -d '\\n'") +
                               " | head -c " + std::to_string(bytes);
    const std::string text = asShown(repeated(c.piece + (c.lines ? "\n" : ""), bytes));
    std::vector<double> viaConsole, inOnePiece;
    Figures f;
    for (int round = 0; round < kRounds && f.finished; ++round) {
        {
            Shown s = showConsole();
            QElapsedTimer clock, sinceTick;
            double cpuAtTick = threadCpuMs();
            QTimer ticker;
            ticker.setInterval(5);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                f.pause = std::max(f.pause, double(sinceTick.nsecsElapsed()) / 1e6);
                sinceTick.restart();
                const double cpu = threadCpuMs();
                f.busy = std::max(f.busy, cpu - cpuAtTick);
                cpuAtTick = cpu;
                if (clock.elapsed() > kLimitMs && s.logger->isExecuting()) {
                    f.finished = false;
                    s.logger->task()->terminateAll(0);
                }
            });
            sinceTick.start();
            ticker.start();
            clock.start();
            s.logger->executeShellCommandAtPathWithArguments("/bin/sh",
                                                             {"-c", script, "sh", c.piece});
            QApplication::processEvents();  // let the view lay out what arrived
            viaConsole.push_back(double(clock.nsecsElapsed()) / 1e6);
            ticker.stop();
            if (!f.finished) break;
            f.intact = f.intact && s.logger->outputView()->text() == text;
        }
        {
            Shown s = showConsole();
            s.logger->view();
            QElapsedTimer clock;
            clock.start();
            s.logger->outputView()->setText(text);
            QApplication::processEvents();
            inOnePiece.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    f.console = median(viaConsole);
    f.inOnePiece = median(inOnePiece);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application's threads start.
    const pid_t busy = startBusyProcess();
    if (busy < 0) {
        std::perror("bench-console: fork");
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 20;
    if (!(megabytes > 0)) {
        std::fprintf(stderr, "usage: bench-console [MEGABYTES]\n");
        return 2;
    }
    const size_t bytes = size_t(megabytes * 1e6);
    // The console runs its tools in the device's /var/root.
    QTemporaryDir root;
    QDir(root.path()).mkpath("var/root");
    setenv("QUARVEL_ROOT", root.path().toUtf8().constData(), 1);

    const Case cases[] = {
        {"80-column lines",
         "console benchmark line: the quick brown fox jumps over the lazy dog 0123456789", true},
        {"one line (base64)",
         "Y29uc29sZSBiZW5jaG1hcmsgbGluZTogdGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRo", false},
        {"progress with \\r", "\rUnpacking archive: 0123456789 of 9876543210 bytes [=====>    ]",
         false},
        {"mixed, UTF-8, bad", mixedPiece(), true},
    };
    std::printf(
        "Console benchmark: %g MB from a real child process per case (median of %d "
        "runs)\n",
        megabytes, kRounds);
    std::printf("  meanwhile a second process (pid %d) keeps one core busy\n", int(busy));
    std::printf("  %-20s %12s %12s %7s %9s %8s\n", "output", "console ms", "one piece ms", "ratio",
                "pause ms", "busy ms");
    bool met = true;
    for (const Case& c : cases) {
        Figures f = measure(c, bytes);
        if (!f.finished) {
            std::printf("  %-20s  stopped after %d s without finishing\n", c.name, kLimitMs / 1000);
            met = false;
            continue;
        }
        const double ratio = f.console / f.inOnePiece;
        met = met && ratio <= kRatioGoal && f.pause <= kPauseGoalMs && f.intact;
        std::printf("  %-20s %12.1f %12.1f %7.2f %9.1f %8.1f%s\n", c.name, f.console, f.inOnePiece,
                    ratio, f.pause, f.busy,
                    f.intact ? "" : "  (the text shown differs from the output)");
    }
    std::printf(
        "  goals: every output within %.1f x the same text set in one piece, no event-loop pause "
        "over %.0f ms, with one core kept busy (%s)\n",
        kRatioGoal, kPauseGoalMs, met ? "met" : "MISSED");
    // Pauses are wall-clock times: other work on the machine lengthens them, while "busy" is
    // the most the UI thread itself worked between two ticks.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("  load average over the last minute: %.2f\n", load[0]);
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
    return 0;
}
