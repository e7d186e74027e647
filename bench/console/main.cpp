// bench-console: how long 10 MB of output takes to pass through the console from a real child
// process writing it in chunks, against the time to put the same 10 MB into the same kind of
// view in one piece; and the longest pause of the event loop during the run.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extension/command_line_logger.h"

namespace {

constexpr size_t kBytes = 10'000'000;
constexpr double kRatioGoal = 2.0;
constexpr double kPauseGoalMs = 100.0;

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

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The console runs its tools in the device's /var/root.
    QTemporaryDir root;
    QDir(root.path()).mkpath("var/root");
    setenv("QUARVEL_ROOT", root.path().toUtf8().constData(), 1);
    // 80-column lines, written by the tool in pieces as it goes.
    const std::string script =
        "yes 'console benchmark line: the quick brown fox jumps over the lazy dog 0123456789' "
        "| head -c " +
        std::to_string(kBytes);
    const std::string text = [&] {
        std::string line =
            "console benchmark line: the quick brown fox jumps over the lazy dog 0123456789\n";
        std::string all;
        while (all.size() < kBytes) all += line;
        all.resize(kBytes);
        return all;
    }();

    std::vector<double> viaConsole, inOnePiece, pauses;
    for (int round = 0; round < 3; ++round) {
        {
            Shown s = showConsole();
            QElapsedTimer clock;
            QElapsedTimer sinceTick;
            double longest = 0;
            QTimer ticker;
            ticker.setInterval(5);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
                sinceTick.restart();
            });
            sinceTick.start();
            ticker.start();
            clock.start();
            s.logger->executeShellCommandAtPathWithArguments("/bin/sh", {"-c", script});
            QApplication::processEvents();  // let the view lay out what arrived
            viaConsole.push_back(double(clock.nsecsElapsed()) / 1e6);
            ticker.stop();
            pauses.push_back(longest);
            if (s.logger->outputView()->text().size() != kBytes) {
                std::fprintf(stderr, "the console lost output: %zu of %zu bytes\n",
                             s.logger->outputView()->text().size(), kBytes);
                return 1;
            }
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
    const double console = median(viaConsole), piece = median(inOnePiece);
    const double pause = *std::max_element(pauses.begin(), pauses.end());
    std::printf("Console benchmark: %zu bytes from a real child process (median of 3 runs)\n",
                kBytes);
    std::printf("  through the console        %9.1f ms\n", console);
    std::printf("  set in the view in one go  %9.1f ms\n", piece);
    std::printf("  ratio                      %9.2f   goal <= %.1f (%s)\n", console / piece,
                kRatioGoal, console / piece <= kRatioGoal ? "met" : "MISSED");
    std::printf("  longest event-loop pause   %9.1f ms   goal <= %.0f ms (%s)\n", pause,
                kPauseGoalMs, pause <= kPauseGoalMs ? "met" : "MISSED");
    return 0;
}
