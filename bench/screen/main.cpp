// bench-screen: how soon the search screen shows the first rows of a large folder. The folder's
// path is typed into the real screen (offscreen), key by key as a person types, and the time
// runs from the last key to the end of the table's first paint that shows the folder's rows.
// The event loop's longest pause over the same time says whether typing stays responsive. At
// the end, the screen's peak resident memory (its own ru_maxrss, after every round) is printed
// beside the search CLI's for the same folder, each with what it holds before any folder and
// what the folder adds.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/query/bench_tree.h"
#include "bench/query/child_process.h"
#include "bench/timing.h"
#include "platform/search/bundle_loader.h"
#include "platform/springboard/search_header.h"
#include "platform/springboard/search_model.h"
#include "platform/springboard/search_view_controller.h"
#include "platform/uikit/uikit.h"

namespace {

constexpr size_t kEntries = 100000;
constexpr int kRounds = 5;
constexpr double kFirstRowsGoalMs = 600;
constexpr double kPauseGoalMs = 100;
// The screen's peak memory for the folder against the CLI's (quarvel-search --json --no-icons).
constexpr double kMemoryGoal = 1.5;
constexpr int kLimitMs = 60'000;

// Notes the end of the first paint of the table after the folder's rows arrived.
class FirstPaint : public QObject {
  public:
    FirstPaint(QWidget* table, std::function<bool()> rowsArrived)
        : table_(table), rowsArrived_(std::move(rowsArrived)) {}

    bool painted = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint && rowsArrived_() &&
            (watched == table_ || table_->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
            // The paint itself runs when this filter has returned; the timer fires after it.
            QTimer::singleShot(0, this, [this] { painted = true; });
        }
        return false;
    }

  private:
    QWidget* table_;
    std::function<bool()> rowsArrived_;
};

struct Round {
    // From the last key to the rows reaching the screen's model, and to their first paint.
    double arrivedMs = 0, firstRowsMs = 0, pauseMs = 0;
    size_t rows = 0;
    bool finished = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Forked while this process is small: a child's ru_maxrss starts from its parent's.
    bench::ChildLauncher launcher;
    if (!launcher.start()) {
        std::fprintf(stderr, "bench-screen: cannot start the helper for child processes\n");
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const bench::TempFolder folder("quarvel-bench-screen");
    if (folder.path.empty()) {
        std::fprintf(stderr, "bench-screen: cannot make a temporary folder\n");
        return 1;
    }
    const std::string& temp = folder.path;
    const std::string root = temp + "/device";
    const std::string dir = temp + "/dir-" + std::to_string(kEntries);
    if (!bench::makeDeviceRoot(root) || ::mkdir(dir.c_str(), 0755) != 0 ||
        !bench::makeDirectory(dir, kEntries)) {
        std::fprintf(stderr, "bench-screen: cannot make the folders under %s\n", temp.c_str());
        return 1;
    }
    ::setenv("QUARVEL_ROOT", root.c_str(), 1);

    auto model = std::make_shared<SBSearchModel>();
    SBSearchModel::setSharedInstance(model);
    auto datastore = loadSearchBundle(QUARVEL_BUNDLE_DIR);
    if (!datastore) {
        std::fprintf(stderr, "bench-screen: %s\n", datastore.error().reason.c_str());
        return 1;
    }
    model->addDatastore(*datastore);

    auto window = std::make_shared<UIWindow>();
    auto controller = std::make_shared<SBSearchViewController>(model);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    if (!QTest::qWaitForWindowExposed(window->widget())) {
        std::fprintf(stderr, "bench-screen: the window is not shown\n");
        return 1;
    }
    auto* field = qobject_cast<QLineEdit*>(controller->searchHeader()->searchField()->widget());
    QWidget* table = controller->tableView()->widget();

    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const double screenBeforeMiB = double(before.ru_maxrss) / 1024;
    double firstRoundMiB = 0;
    std::printf("Quarvel search screen benchmark: %zu entries in %s\n", kEntries, dir.c_str());
    std::vector<Round> rounds;
    QElapsedTimer clock;
    double arrivedMs = -1;
    model->onResultsChanged([&] {
        if (arrivedMs < 0 && model->resultsQueryString() == dir)
            arrivedMs = double(clock.nsecsElapsed()) / 1e6;
    });
    for (int round = 0; round < kRounds; ++round) {
        field->clear();
        QTest::qWait(200);
        // All but the last key, then the last key starts the clock.
        QTest::keyClicks(field, QString::fromStdString(dir.substr(0, dir.size() - 1)));
        FirstPaint paint(table, [&] {
            return model->resultsQueryString() == dir && model->numberOfSections() > 0;
        });
        app.installEventFilter(&paint);
        QElapsedTimer sinceTick;
        Round r;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            r.pauseMs = std::max(r.pauseMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start(5);
        arrivedMs = -1;
        clock.start();
        sinceTick.start();
        QTest::keyClick(field, dir.back());
        r.finished = QTest::qWaitFor([&] { return paint.painted; }, kLimitMs);
        r.firstRowsMs = double(clock.nsecsElapsed()) / 1e6;
        r.arrivedMs = arrivedMs;
        ticker.stop();
        app.removeEventFilter(&paint);
        if (r.finished) r.rows = static_cast<size_t>(model->section(0)->count());
        rounds.push_back(r);
        rusage sofar{};
        ::getrusage(RUSAGE_SELF, &sofar);
        if (round == 0) firstRoundMiB = double(sofar.ru_maxrss) / 1024;
        std::printf(
            "  round %d: rows arrived after %.1f ms, first drawn after %.1f ms, longest pause "
            "%.1f ms, %zu rows%s, peak so far %.1f MiB\n",
            round + 1, r.arrivedMs, r.firstRowsMs, r.pauseMs, r.rows,
            r.finished ? "" : " (no rows within the limit)", double(sofar.ru_maxrss) / 1024);
        std::fflush(stdout);
    }

    std::vector<double> arrived, firstRows, pauses;
    bool allFinished = true;
    for (const Round& r : rounds) {
        arrived.push_back(r.arrivedMs);
        firstRows.push_back(r.firstRowsMs);
        pauses.push_back(r.pauseMs);
        allFinished = allFinished && r.finished && r.rows == kEntries + 1;
    }
    const double firstRowsMs = bench::median(firstRows), pauseMs = bench::median(pauses);
    std::printf(
        "  median of %d rounds: rows arrived %.1f ms, first rows drawn %.1f ms, longest "
        "event-loop pause %.1f ms\n",
        kRounds, bench::median(arrived), firstRowsMs, pauseMs);
    std::printf("  goals: first rows < %.0f ms (%s), pause <= %.0f ms (%s)\n", kFirstRowsGoalMs,
                bench::verdict(allFinished && firstRowsMs < kFirstRowsGoalMs), kPauseGoalMs,
                bench::verdict(pauseMs <= kPauseGoalMs));

    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    const bench::ChildRun cli = launcher.run({QUARVEL_SEARCH_CLI, "--json", "--no-icons", dir});
    if (!cli.ok) {
        std::fprintf(stderr, "bench-screen: the CLI failed: %s\n", cli.error.c_str());
        return 1;
    }
    const std::string empty = temp + "/empty";
    const bench::ChildRun cliEmpty =
        ::mkdir(empty.c_str(), 0755) == 0
            ? launcher.run({QUARVEL_SEARCH_CLI, "--json", "--no-icons", empty})
            : bench::ChildRun{};
    const double screenMiB = double(self.ru_maxrss) / 1024,
                 cliMiB = double(cli.maxResidentKiB) / 1024,
                 cliEmptyMiB = double(cliEmpty.maxResidentKiB) / 1024;
    std::printf(
        "  peak resident memory: screen %.1f MiB (the whole program, after %d rounds), CLI %.1f "
        "MiB, ratio %.2f\n",
        screenMiB, kRounds, cliMiB, screenMiB / cliMiB);
    // Where it goes: the program before any folder (its libraries' pages, fonts, the window),
    // and what the folder adds. From the second round on, the folder's rows stay shown while
    // the next listing of it is made, so two listings are held at once.
    std::printf(
        "  of which: screen before the folder %.1f MiB, + %.1f MiB for one listing (round 1), "
        "+ %.1f MiB at the peak; CLI on an empty folder %.1f MiB, + %.1f MiB for the listing\n",
        screenBeforeMiB, firstRoundMiB - screenBeforeMiB, screenMiB - screenBeforeMiB, cliEmptyMiB,
        cliMiB - cliEmptyMiB);
    std::printf("  goal: screen within %.1f x the CLI (%s)\n", kMemoryGoal,
                bench::verdict(screenMiB <= kMemoryGoal * cliMiB));
    window.reset();
    controller.reset();
    SBSearchModel::setSharedInstance(nullptr);
    model.reset();
    return allFinished ? 0 : 1;
}
