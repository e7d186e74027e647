// quarvel-search: the search host on the command line. Loads the search bundle, runs one query
// per PATH on one datastore, in order, and prints the committed rows.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/device_root.h"
#include "platform/search/bundle_loader.h"
#include "platform/search/query_runner.h"
#include "programs/quarvel-search/huge_page_heap.h"
#include "programs/quarvel-search/row_writers.h"
#ifdef QUARVEL_LINKED_BUNDLE
#include <unistd.h>

#include "programs/quarvel-search/linked_bundle.h"
#include "searchbundle/bundle_classes.h"
#endif

namespace {

const char kUsage[] =
    "usage: quarvel-search [--json] [--no-icons] [--bundle DIR] [--] PATH...\n"
    "\n"
    "Runs one search query per PATH, in order, on one datastore loaded from the search\n"
    "bundle, and prints the rows each query committed. After each query the icon of every\n"
    "row is asked for by its identifier, as the search screen does.\n"
    "\n"
    "  --json       one JSON line per query: {\"query\": S, \"rows\": [ROW...]}; a ROW holds\n"
    "               title, subtitle, url, identifier, hasFlags, flags, numberOfSummaryLines\n"
    "               and summary (the last two only where the row set them) and icon:\n"
    "               {\"bytes\": N, \"width\": W, \"height\": H} or null.\n"
    "               Text is UTF-8. A byte that is not part of valid UTF-8 is written as the\n"
    "               escape \\udcXX, XX being the byte in hex (0x80 to 0xff), as Python's\n"
    "               'surrogateescape' error handler does, so the bytes can be recovered.\n"
    "  --no-icons   ask for no icons (every icon is null)\n"
    "  --bundle DIR the Quarvel.searchBundle folder to load; by default the one under\n"
    "               $QUARVEL_ROOT/Library/SearchLoader/SearchBundles when QUARVEL_ROOT is\n"
    "               set and holds one (unset: the installed one in\n"
    "               /usr/lib/quarvel/SearchBundles), else the one this program was built with\n"
    "  --           every later argument is a PATH, even one starting with '-'\n"
    "  -h, --help   this text\n"
    "\n"
    "Exit status: 0 when the queries ran (also when they found nothing) and every row was\n"
    "written; 1 when a query failed or standard output could not be written (a full disk);\n"
    "2 for bad usage or a bundle that cannot be loaded. Each failure is told on standard\n"
    "error.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "quarvel-search: %s\n%s", message.c_str(),
                 "Try 'quarvel-search --help' for more information.\n");
    return 2;
}

std::string defaultBundlePath() { return defaultSearchBundlePath(QUARVEL_BUILT_BUNDLE_DIR); }

#ifdef QUARVEL_LINKED_BUNDLE
// This program carries the Quarvel bundle's code linked in (CMakeLists.txt). A bundle of any
// other build is loaded by quarvel-search-host, the same program built to load bundles, which
// takes the run over with the same arguments. Returns only when it cannot, saying why.
std::string handOverToTheLoadingHost(char** argv) {
    const std::string host = foundation::devicePathOrBuilt(
        "/usr/libexec/quarvel/quarvel-search-host", QUARVEL_BUILT_SEARCH_HOST);
    ::execv(host.c_str(), argv);
    return "cannot start " + host + ": " + std::strerror(errno);
}
#endif

// The reason of the first failed write, for the one message at the end; 0 while none failed.
int writeError = 0;

bool writeAll(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    return false;
}

bool flushAll() {
    if (std::fflush(stdout) == 0) return true;
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    return false;
}

// The rows of every domain that committed, in the order they first committed. The one list
// of a datastore with one domain is used as it is.
const SPSearchResultList& committedRows(const QueryCommits& commits, SPSearchResultList& joined) {
    static const SPSearchResultList kNoRows;
    if (commits.sections.empty()) return kNoRows;
    if (commits.sections.size() == 1) return commits.sections.front().results();
    for (const CommittedSection& section : commits.sections)
        joined.insert(joined.end(), section.results().begin(), section.results().end());
    return joined;
}

// Output is written a block at a time, so that a listing of many rows is never held whole.
constexpr size_t kSpillBytes = 256u << 10;

// Room enough for the rows of a listing of about 100,000 entries.
constexpr size_t kHeapRoom = 64u << 20;

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool icons = true;
    std::string bundlePath;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--no-icons") {
            icons = false;
        } else if (arg == "--bundle") {
            if (i + 1 >= argc) return usageError("--bundle needs a folder");
            bundlePath = argv[++i];
        } else if (arg.rfind("--bundle=", 0) == 0) {
            bundlePath = arg.substr(9);
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (paths.empty()) return usageError("no PATH given");
    // Before the bundle loads: only a few small blocks are in use yet.
    if (listingWorthHugePages(paths)) putHeapOnHugePages(kHeapRoom);
    if (bundlePath.empty()) bundlePath = defaultBundlePath();

#ifdef QUARVEL_LINKED_BUNDLE
    // Its executable is checked, not loaded.
    const LinkedBundleExecutable linked{kLinkedBundleBuildId, registerQuarvelBundleClasses};
    auto loaded = loadSearchBundle(bundlePath, &linked);
    if (!loaded && loaded.error().stage == BundleLoadStage::linkedBuild)
        loaded.error().reason += "; " + handOverToTheLoadingHost(argv);
#else
    auto loaded = loadSearchBundle(bundlePath);
#endif
    if (!loaded) {
        std::fprintf(stderr, "quarvel-search: cannot load the search bundle %s: %s\n",
                     bundlePath.c_str(), loaded.error().reason.c_str());
        return 2;
    }
    TLSearchDatastore& datastore = **loaded;

    bool written = true;
    bool failed = false;
    Spill spill = [&written](std::string& text) {
        if (text.size() < kSpillBytes) return;
        written = writeAll(text) && written;
        text.clear();
    };
    std::string out;
    for (const std::string& path : paths) {
        // The rows are read in the list the datastore committed: no copy.
        auto commits = launchQuery(datastore, path);
        if (!commits) {
            std::fprintf(stderr, "quarvel-search: the query of %s failed: %s\n", path.c_str(),
                         commits.error().c_str());
            failed = true;
            commits.emplace();
        }
        SPSearchResultList joined;
        const SPSearchResultList& rows = committedRows(*commits, joined);

        std::vector<std::optional<IconInfo>> iconInfo;
        if (icons) {
            iconInfo.reserve(rows.size());
            for (const SPSearchResult& row : rows) {
                auto data = datastore.imageDataForResultIdentifierDomainSize(row.identifier, 0,
                                                                             CGSize{60, 60});
                iconInfo.push_back(data ? pngIconInfo(*data) : std::nullopt);
            }
        }
        if (json)
            appendJsonQuery(out, path, rows, iconInfo, spill);
        else
            appendTableQuery(out, path, rows, iconInfo, spill);
        written = writeAll(out) && written;
        out.clear();
    }
    written = flushAll() && written;
    if (!written)
        std::fprintf(stderr, "quarvel-search: cannot write the rows to standard output: %s\n",
                     std::strerror(writeError));
    const int status = written && !failed ? 0 : 1;
    // The rows of the last query are released by the process's end; freeing a large listing
    // one string at a time would only add to the run time.
    std::_Exit(status);
}
