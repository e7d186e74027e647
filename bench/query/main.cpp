// bench-query: how long a whole search query of a large directory takes, and the search CLI as a
// child process, against the floor (readdir plus one lstat per entry, serial) and GNU `ls -la`
// of the same directory, also held to one processor; the whole CLI against `ls -la` on the
// folders people have (an empty one, one like /etc, one like /usr/bin); the CLI's peak memory;
// and single icon requests.

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/query/bench_tree.h"
#include "bench/query/child_process.h"
#include "bench/timing.h"
#include "platform/foundation/file_manager.h"
#include "platform/search/query_runner.h"
#include "searchbundle/datastore.h"

using bench::ChildLauncher;
using bench::ChildRun;
using bench::Clock;
using bench::loadAverage;
using bench::median;
using bench::secondsSince;
using bench::verdict;

namespace {

// Goals are upper bounds that the report prints a verdict against. Missing one does not change the
// exit status, which tells whether the measuring itself worked.
constexpr double kQueryGoal = 1.25;    // query / floor
constexpr double kCliGoal = 1.5;       // quarvel-search --json --no-icons / floor
constexpr double kQueryOneGoal = 1.5;  // the same two held to one processor
constexpr double kCliOneGoal = 1.75;
constexpr double kSmallFolderGoal = 1.0;    // the same / ls -la, on the everyday folders
constexpr double kBytesPerEntryGoal = 400;  // CLI peak memory above an empty folder's, per entry
constexpr double kIconGoalMicros = 100;
constexpr int kIconRequests = 20000;

// Nearest rank: the values are sorted in a copy and the one at position ceil(fraction x count),
// counted from 1, is returned. Of 10 values 0.9 takes the 9th, and of 20,000 the 18,000th. The
// clamp keeps a fraction of 0 at the first value; it needs a count of at least 1, hence the early
// return.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(fraction * values.size()));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The first processor this process may use (0 when that cannot be told).
int firstProcessor() {
    cpu_set_t all;
    CPU_ZERO(&all);
    // Looks for the lowest processor set in the mask rather than assuming 0, because a process
    // held by taskset to processors 4 to 7 may not run on 0.
    if (::sched_getaffinity(0, sizeof all, &all) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) return cpu;
    return 0;
}

// Runs `work` with this thread held to the first processor it may use, as `taskset -c` would:
// what a listing costs when there is no second core to share it.
template <class Work>
void onOneProcessor(Work work) {
    cpu_set_t all, one;
    CPU_ZERO(&all);
    // Without the old mask there would be nothing to restore, so the work then runs unpinned
    // rather than leaving the thread held for good.
    if (::sched_getaffinity(0, sizeof all, &all) != 0) return work();
    CPU_ZERO(&one);
    // A pid of 0 means the calling thread. Threads started during work inherit the one-processor
    // mask; threads that were running before keep their own. The child launcher's helper is a
    // process of its own and is not touched, which is why measureListing runs the CLI under
    // taskset.
    CPU_SET(firstProcessor(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
    work();
    ::sched_setaffinity(0, sizeof all, &all);
}

// The least work any listing has to do: read the names and lstat each entry.
size_t floorListing(const std::string& dir) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return 0;
    size_t count = 0;
    std::string path = dir + "/";
    // One string serves all entries: it is cut back to the directory and its slash and the next
    // name appended, which spares a new string per entry and keeps the floor low.
    const size_t prefix = path.size();
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        // Drops "." and ".." and nothing else: ".hidden-8.deb" has an h as its second character
        // and stays. The count can then be held against the number of entries made.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        path.resize(prefix);
        path += name;
        struct stat st;
        // lstat looks at a link itself, so a link that points nowhere counts like any other entry;
        // stat would fail on it and the count would come out short.
        if (::lstat(path.c_str(), &st) == 0) ++count;
    }
    ::closedir(stream);
    return count;
}

// Runs one query on `datastore` and returns the committed rows.
SPSearchResultList runQuery(TLQuarvelSearchDatastore& datastore, const std::string& dir) {
    auto commits = launchQuery(datastore, dir);
    if (!commits || commits->sections.empty()) return {};
    return commits->sections.front().results();
}

// Runs one query: the time is the datastore's alone.
size_t countQueryRows(TLQuarvelSearchDatastore& datastore, const std::string& dir) {
    auto commits = launchQuery(datastore, dir);
    // Gives 0 on a query that committed nothing. The back row alone makes 1, so measureListing can
    // tell that failure from an empty folder.
    if (!commits || commits->sections.empty()) return 0;
    return commits->sections.front().results().size();
}

// Times are medians over the rounds, while cliPeakKiB is the highest value that any unpinned CLI
// run reached.
struct ListingFigures {
    size_t entries = 0;
    int runs = 0;
    // Median seconds; the "one" figures with the process held to one processor.
    double floor = 0, query = 0, queryOne = 0, ls = 0, cli = 0, cliOne = 0;
    long cliPeakKiB = 0;
};

bool measureListing(TLQuarvelSearchDatastore& datastore, ChildLauncher& launcher,
                    const std::string& dir, size_t entries, int runs, ListingFigures& figures) {
    const std::vector<std::string> lsArgs = {"ls", "-la", dir};
    const std::vector<std::string> cliArgs = {QUARVEL_SEARCH_CLI, "--json", "--no-icons", dir};
    // The same processor as the query's: when this bench is itself held to some processors
    // (taskset), the CLI stays among them.
    std::vector<std::string> cliOneArgs = {"taskset", "-c", std::to_string(firstProcessor())};
    // The command becomes taskset -c N, then the CLI's own arguments. taskset replaces itself with
    // the CLI, so its own start-up is part of the pinned CLI's time.
    cliOneArgs.insert(cliOneArgs.end(), cliArgs.begin(), cliArgs.end());

    // Warm the caches once: the directory, the inodes, the CLI and its bundle.
    if (floorListing(dir) != entries) {
        std::fprintf(stderr, "bench-query: %s does not hold %zu entries\n", dir.c_str(), entries);
        return false;
    }
    if (ChildRun run = launcher.run(lsArgs); !run.ok) {
        std::fprintf(stderr, "bench-query: %s\n", run.error.c_str());
        return false;
    }
    if (ChildRun run = launcher.run(cliArgs); !run.ok) {
        std::fprintf(stderr, "bench-query: %s\n", run.error.c_str());
        return false;
    }
    // Every entry is listed (hidden ones too) below the back row.
    if (size_t rows = countQueryRows(datastore, dir); rows != entries + 1) {
        std::fprintf(stderr, "bench-query: the query of %s made %zu rows, not %zu\n", dir.c_str(),
                     rows, entries + 1);
        return false;
    }

    // Rounds take turns, so that a busy moment of the machine touches all four alike.
    std::vector<double> floorTimes, queryTimes, queryOneTimes, lsTimes, cliTimes, cliOneTimes;
    figures.entries = entries;
    figures.runs = runs;
    for (int round = 0; round < runs; ++round) {
        auto start = Clock::now();
        floorListing(dir);
        floorTimes.push_back(secondsSince(start));

        start = Clock::now();
        countQueryRows(datastore, dir);
        queryTimes.push_back(secondsSince(start));

        // The clock starts and stops inside the lambda, so that the calls that change the
        // processor mask are not timed.
        onOneProcessor([&] {
            start = Clock::now();
            countQueryRows(datastore, dir);
            queryOneTimes.push_back(secondsSince(start));
        });

        ChildRun ls = launcher.run(lsArgs);
        ChildRun cli = launcher.run(cliArgs);
        ChildRun cliOne = launcher.run(cliOneArgs);
        // One failed child ends the whole measurement: its time may not cover a full listing, and
        // dropping it would leave the columns with unequal numbers of rounds.
        for (const ChildRun* run : {&ls, &cli, &cliOne})
            if (!run->ok) {
                std::fprintf(stderr, "bench-query: %s\n", run->error.c_str());
                return false;
            }
        lsTimes.push_back(ls.seconds);
        cliTimes.push_back(cli.seconds);
        cliOneTimes.push_back(cliOne.seconds);
        // The largest of the unpinned runs. The empty-folder figure in main is a maximum over its
        // runs too, so one can be subtracted from the other.
        figures.cliPeakKiB = std::max(figures.cliPeakKiB, cli.maxResidentKiB);
    }
    figures.floor = median(floorTimes);
    figures.query = median(queryTimes);
    figures.queryOne = median(queryOneTimes);
    figures.ls = median(lsTimes);
    figures.cli = median(cliTimes);
    figures.cliOne = median(cliOneTimes);
    return true;
}

bool measureIcons(TLQuarvelSearchDatastore& datastore, const std::string& dir) {
    // The rows of a fresh query supply the identifiers asked for below. An empty list has to stop
    // here, since the loops take i modulo its size.
    const SPSearchResultList rows = runQuery(datastore, dir);
    if (rows.empty()) {
        std::fprintf(stderr, "bench-query: the icon query of %s made no rows\n", dir.c_str());
        return false;
    }
    std::vector<double> requestMicros, readMicros;
    requestMicros.reserve(kIconRequests);
    readMicros.reserve(kIconRequests);
    size_t answered = 0, bytes = 0;
    for (int i = 0; i < kIconRequests; ++i) {
        // Requests go round the rows: 10,000 entries and the back row make 10,001, so 20,000
        // requests reach all of them once and the first 9,999 twice.
        const uint64_t identifier = rows[static_cast<size_t>(i) % rows.size()].identifier;
        const auto start = Clock::now();
        std::optional<ImageData> data =
            datastore.imageDataForResultIdentifierDomainSize(identifier, 0, CGSize{60, 60});
        requestMicros.push_back(secondsSince(start) * 1e6);
        if (data) {
            ++answered;
            bytes += data->size();
        }
    }
    // For comparison: reading the same files, without the decode check.
    for (int i = 0; i < kIconRequests; ++i) {
        const uint64_t identifier = rows[static_cast<size_t>(i) % rows.size()].identifier;
        // The path is looked up before the clock starts, so the time below is the file read alone,
        // to be set against the request times above.
        const std::string& path = *datastore.iconPathForIdentifier(identifier);
        const auto start = Clock::now();
        foundation::FileContents file = foundation::readRegularFile(path, 16u << 20);
        readMicros.push_back(secondsSince(start) * 1e6);
        if (!file.ok) return false;
    }

    const double requestMedian = median(requestMicros);
    std::printf(
        "\nIcon requests: %d single imageDataForResultIdentifierDomainSize calls on the\n"
        "%zu rows of a listing (each reads the image file and checks it decodes)\n",
        kIconRequests, rows.size());
    std::printf("  request      median %8.1f us   p90 %8.1f us   goal: median < %.0f us (%s)\n",
                requestMedian, percentile(requestMicros, 0.9), kIconGoalMicros,
                verdict(requestMedian < kIconGoalMicros));
    std::printf("  file read    median %8.1f us   p90 %8.1f us   (reading the file alone)\n",
                median(readMicros), percentile(readMicros, 0.9));
    std::printf("  answered %zu of %d requests, %.0f PNG bytes per answer\n", answered,
                kIconRequests, answered ? static_cast<double>(bytes) / answered : 0.0);
    // Checked after the printing, so the figures are there to see even when some requests were not
    // answered. One miss is enough to fail, because an unanswered request may have skipped the
    // work being timed.
    if (answered != static_cast<size_t>(kIconRequests)) {
        std::fprintf(stderr, "bench-query: %zu icon requests answered nothing\n",
                     kIconRequests - answered);
        return false;
    }
    return true;
}

// With --profile ENTRIES (for valgrind --tool=callgrind): only the in-process work, a few
// queries of one directory and some icon requests, without child processes.
int profile(TLQuarvelSearchDatastore& datastore, const std::string& dir, size_t entries) {
    if (::mkdir(dir.c_str(), 0755) != 0 || !bench::makeDirectory(dir, entries)) return 1;
    size_t rows = 0;
    // Each query replaces rows with its own count, and the last is checked at the end: 1,000
    // entries have to make 1,001 rows with the back row, or the exit status is 1.
    for (int i = 0; i < 3; ++i) rows = countQueryRows(datastore, dir);
    size_t answered = 0;
    for (size_t i = 0; i < 2000 && rows > 0; ++i) {
        const uint64_t identifier = datastore.searchResults()[i % rows].identifier;
        if (datastore.imageDataForResultIdentifierDomainSize(identifier, 0, CGSize{60, 60}))
            ++answered;
    }
    std::printf("profile: %zu rows, %zu icons answered\n", rows, answered);
    return rows == entries + 1 ? 0 : 1;
}

// Names match exactly, case included. An unknown one gives no value, and main then refuses to make
// the tree before it touches the disk.
std::optional<bench::FolderShape> shapeNamed(const std::string& name) {
    if (name == "mixed") return bench::FolderShape::mixed;
    if (name == "configuration") return bench::FolderShape::configuration;
    if (name == "programs") return bench::FolderShape::programs;
    return std::nullopt;
}

// The folders people list most, made here: the whole CLI is held to `ls -la` on them.
struct EverydayFolder {
    const char* name;
    size_t entries;
    bench::FolderShape shape;
    int runs;
};

bool measureEverydayFolders(TLQuarvelSearchDatastore& datastore, ChildLauncher& launcher,
                            const std::string& parent) {
    // The counts of runs are odd, so there is a single middle time: the 11th of 21, the 8th of 15.
    // The count of entries must differ from row to row, as it names the folder, such as
    // everyday-150.
    const EverydayFolder folders[] = {
        {"empty", 0, bench::FolderShape::configuration, 21},
        {"like /etc", 150, bench::FolderShape::configuration, 21},
        {"like /usr/bin", 1500, bench::FolderShape::programs, 15},
    };
    const double loadBefore = loadAverage();
    std::vector<ListingFigures> figures;
    for (const EverydayFolder& folder : folders) {
        const std::string dir = parent + "/everyday-" + std::to_string(folder.entries);
        if (::mkdir(dir.c_str(), 0755) != 0 ||
            !bench::makeDirectory(dir, folder.entries, folder.shape)) {
            std::fprintf(stderr, "bench-query: cannot fill %s\n", dir.c_str());
            return false;
        }
        ListingFigures measured;
        if (!measureListing(datastore, launcher, dir, folder.entries, folder.runs, measured))
            return false;
        // Kept in the order of folders, because the table below takes the name from folders[i] and
        // the numbers from figures[i].
        figures.push_back(measured);
    }
    std::printf(
        "\nEveryday folders: the whole CLI against ls -la, median wall time in milliseconds\n"
        "  (taken in turns in each round; load average %.1f before, %.1f after)\n",
        loadBefore, loadAverage());
    std::printf("  %-14s %8s %5s %8s %8s %8s %8s   %s\n", "folder", "entries", "runs", "cli",
                "ls -la", "cli 1cpu", "cli/ls", "goal");
    for (size_t i = 0; i < figures.size(); ++i) {
        const ListingFigures& f = figures[i];
        const double ratio = f.cli / f.ls;
        std::printf("  %-14s %8zu %5d %8.2f %8.2f %8.2f %8.2f   <= %.2f (%s)\n", folders[i].name,
                    f.entries, f.runs, f.cli * 1e3, f.ls * 1e3, f.cliOne * 1e3, ratio,
                    kSmallFolderGoal, verdict(ratio <= kSmallFolderGoal));
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto benchStart = Clock::now();
    // Makes one folder and leaves, before any temporary folder or helper exists, so the tree stays
    // for the caller. mkdir wants DIR to be new and its parent to exist.
    if (argc == 5 && std::string(argv[1]) == "--make-tree") {
        const auto shape = shapeNamed(argv[4]);
        const size_t entries = std::strtoul(argv[3], nullptr, 10);
        if (!shape || ::mkdir(argv[2], 0755) != 0 ||
            !bench::makeDirectory(argv[2], entries, *shape)) {
            std::fprintf(stderr, "bench-query: cannot make the tree %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    // 0 stands for no profile run. A count that is zero or no number leaves it at 0 with arguments
    // present, so the program ends in the usage text.
    size_t profileEntries = 0;
    if (argc == 3 && std::string(argv[1]) == "--profile")
        profileEntries = std::strtoul(argv[2], nullptr, 10);
    if (argc != 1 && profileEntries == 0) {
        std::fprintf(
            stderr,
            "usage: bench-query [--profile ENTRIES | --make-tree DIR ENTRIES SHAPE]\n"
            "  Times the CLI against ls -la on an empty folder, one like /etc and one\n"
            "  like /usr/bin; a whole query of 10,000 and 100,000 entries against ls -la,\n"
            "  the CLI and the floor; the CLI's memory and single icon requests.\n"
            "  --profile ENTRIES: only queries and icon requests in this process, on\n"
            "  one directory of ENTRIES entries (to run under callgrind).\n"
            "  --make-tree DIR ENTRIES SHAPE: only makes the folder DIR as the benchmark\n"
            "  does, SHAPE being mixed, configuration or programs.\n");
        return 2;
    }
    // First of the objects made here, so destroyed last: the datastore and the launcher are gone
    // before the folder is removed. The early returns below rely on this for their cleaning up.
    const bench::TempFolder temp("quarvel-bench-query");
    if (temp.path.empty()) {
        std::fprintf(stderr, "bench-query: cannot make a temporary folder\n");
        return 1;
    }

    // The device root holds the icons and a preferences file that lists hidden entries, so
    // the query lists exactly what `ls -la` lists. The CLI child inherits it.
    const std::string root = temp.path + "/device";
    if (!bench::makeDeviceRoot(root)) {
        std::fprintf(stderr, "bench-query: cannot make the device root %s\n", root.c_str());
        return 1;
    }
    ::setenv("QUARVEL_ROOT", root.c_str(), 1);
    // Forked while this process is small: see ChildLauncher.
    ChildLauncher launcher;
    // The order is fixed on both sides: after QUARVEL_ROOT is set, because the helper and its
    // children keep the environment of this moment, and before the datastore and the large
    // listings, which would raise the children's memory figures. Nothing has been printed to
    // standard output yet, so the fork copies no pending text.
    if (!launcher.start()) {
        std::fprintf(stderr, "bench-query: cannot start the child launcher\n");
        return 1;
    }

    std::unique_ptr<TLQuarvelSearchDatastore> datastore(TLQuarvelSearchDatastore::make());
    if (!datastore) {
        std::fprintf(stderr, "bench-query: cannot make the datastore\n");
        return 1;
    }
    if (profileEntries > 0) return profile(*datastore, temp.path + "/dir-profile", profileEntries);

    std::printf("Quarvel search query benchmark\n");
    std::printf("  temporary folder %s\n  CLI %s\n", temp.path.c_str(), QUARVEL_SEARCH_CLI);
    std::fflush(stdout);
    if (!measureEverydayFolders(*datastore, launcher, temp.path)) return 1;

    struct Size {
        size_t entries;
        int runs;
    };
    // Smallest first: the memory goal is read off the last size, the growth is taken from the
    // first to the last, and the icon requests use the first.
    const std::vector<Size> sizes = {{10000, 9}, {100000, 5}};
    std::vector<ListingFigures> figures;
    for (const Size& size : sizes) {
        const std::string dir = temp.path + "/dir-" + std::to_string(size.entries);
        const auto start = Clock::now();
        if (::mkdir(dir.c_str(), 0755) != 0 || !bench::makeDirectory(dir, size.entries)) {
            std::fprintf(stderr, "bench-query: cannot fill %s\n", dir.c_str());
            return 1;
        }
        std::printf("  made %zu entries in %.1f s\n", size.entries, secondsSince(start));
        std::fflush(stdout);
        ListingFigures measured;
        if (!measureListing(*datastore, launcher, dir, size.entries, size.runs, measured)) return 1;
        figures.push_back(measured);
    }

    std::printf("\nWhole listing, median wall time in milliseconds\n");
    std::printf(
        "  (floor: readdir plus one lstat per entry in process, serial; query: launchQuery in\n"
        "   process; cli: quarvel-search --json --no-icons DIR > /dev/null; ls: ls -la DIR >\n"
        "   /dev/null; \"1 cpu\": the same held to one processor, taskset -c FIRST for the CLI)\n");
    std::printf("  %8s %5s %8s %8s %8s %8s %8s %8s %8s %8s\n", "entries", "runs", "floor", "query",
                "q 1 cpu", "cli", "cli 1cpu", "ls -la", "q/floor", "cli/fl");
    for (const ListingFigures& f : figures)
        std::printf("  %8zu %5d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.2f %8.2f\n", f.entries,
                    f.runs, f.floor * 1e3, f.query * 1e3, f.queryOne * 1e3, f.cli * 1e3,
                    f.cliOne * 1e3, f.ls * 1e3, f.query / f.floor, f.cli / f.floor);
    std::printf(
        "  goals: query <= %.2f x floor, cli <= %.2f x floor; on one processor query <= %.2f x "
        "floor, cli <= %.2f x floor\n",
        kQueryGoal, kCliGoal, kQueryOneGoal, kCliOneGoal);
    for (const ListingFigures& f : figures) {
        // Ratios are of medians: a floor of 100 ms and a query of 120 ms give 1.20, within the
        // goal of 1.25.
        std::printf("  %6zu entries: query %.2f x floor (%s), cli %.2f x floor (%s); cli/ls %.2f\n",
                    f.entries, f.query / f.floor, verdict(f.query / f.floor <= kQueryGoal),
                    f.cli / f.floor, verdict(f.cli / f.floor <= kCliGoal), f.cli / f.ls);
        std::printf(
            "  %6zu entries on one processor: query %.2f x floor (%s), cli %.2f x floor "
            "(%s)\n",
            f.entries, f.queryOne / f.floor, verdict(f.queryOne / f.floor <= kQueryOneGoal),
            f.cliOne / f.floor, verdict(f.cliOne / f.floor <= kCliOneGoal));
    }

    // The CLI on an empty folder gives the fixed cost that the per-entry growth sits on.
    const std::string emptyDir = temp.path + "/dir-empty";
    ::mkdir(emptyDir.c_str(), 0755);
    long emptyKiB = 0;
    for (int i = 0; i < 3; ++i) {
        ChildRun run = launcher.run({QUARVEL_SEARCH_CLI, "--json", "--no-icons", emptyDir});
        if (!run.ok) {
            std::fprintf(stderr, "bench-query: %s\n", run.error.c_str());
            return 1;
        }
        emptyKiB = std::max(emptyKiB, run.maxResidentKiB);
    }
    std::printf("\nCLI peak resident memory (ru_maxrss of quarvel-search --json --no-icons)\n");
    std::printf("  %8s %10s %16s %12s\n", "entries", "peak MiB", "above empty MiB", "bytes/entry");
    std::printf("  %8d %10.1f %16s %12s\n", 0, emptyKiB / 1024.0, "-", "-");
    for (const ListingFigures& f : figures) {
        // Works in KiB up to the last column, which is in bytes: an empty folder at 8,192 KiB and
        // 100,000 entries at 40,960 KiB leave 32,768 KiB, or 32.0 MiB, and 32,768 x 1024 / 100,000
        // prints as 336 bytes per entry.
        const double above = static_cast<double>(f.cliPeakKiB - emptyKiB);
        std::printf("  %8zu %10.1f %16.1f %12.0f\n", f.entries, f.cliPeakKiB / 1024.0,
                    above / 1024.0, above * 1024.0 / f.entries);
    }
    if (!figures.empty()) {
        const ListingFigures& large = figures.back();
        const double perEntry =
            static_cast<double>(large.cliPeakKiB - emptyKiB) * 1024.0 / large.entries;
        std::printf("  goal: at most %.0f bytes per entry at %zu entries: %.0f (%s)\n",
                    kBytesPerEntryGoal, large.entries, perEntry,
                    verdict(perEntry <= kBytesPerEntryGoal));
    }
    if (figures.size() >= 2) {
        // The difference of two sizes drops whatever the CLI uses at any size, without relying on
        // the empty run: 12,288 KiB at 10,000 entries and 40,960 KiB at 100,000 give 28,672 x 1024
        // / 90,000, or 326 bytes. The two sizes must differ, or the division is by zero.
        const ListingFigures &small = figures.front(), &large = figures.back();
        std::printf("  growth from %zu to %zu entries: %.0f bytes per added entry\n", small.entries,
                    large.entries,
                    static_cast<double>(large.cliPeakKiB - small.cliPeakKiB) * 1024.0 /
                        static_cast<double>(large.entries - small.entries));
    }

    // Finds the folder made in the loop above by building its name again, dir-10000, so the two
    // spellings have to stay the same.
    if (!measureIcons(*datastore, temp.path + "/dir-" + std::to_string(sizes.front().entries)))
        return 1;

    // Printed before the folder goes: temp is destroyed on return, so the removal is announced
    // here but is not part of the time.
    std::printf("\nwhole benchmark: %.1f s (cleaning up %s)\n", secondsSince(benchStart),
                temp.path.c_str());
    return 0;
}
