// The layers of the code, checked on the source tree itself: platform/* never includes a
// subsystem, its frameworks include only those below them (runtime, foundation, search, uikit,
// services, preferences, cloud, springboard), shared/ stands on platform/foundation alone, the
// deliverables never include each other, the extension reaches the search screen only through
// the runtime, only tests include tests, and the headers include each other without a cycle.
// Each rule is also shown to catch an include planted in a scratch tree.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The top folders that hold code. Includes of other paths (system headers, a name within a
// sample text) are not the project's.
const std::set<std::string> kCodeFolders = {"platform", "shared",   "searchbundle", "extension",
                                            "app",      "programs", "tools",        "generators",
                                            "tests",    "bench",    "fuzz"};

// The frameworks of platform/, lowest first: each may include only itself and those before it.
const std::vector<std::string> kPlatformOrder = {
    "runtime", "foundation", "search", "uikit", "services", "preferences", "cloud", "springboard"};

// A source file and the project paths it includes, both from the source root.
struct SourceFile {
    std::string path;
    std::vector<std::string> includes;
};

std::string topFolder(const std::string& path) { return path.substr(0, path.find('/')); }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<SourceFile> scanTree(const fs::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<SourceFile> files;
    for (const std::string& folder : kCodeFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            SourceFile file{fs::relative(entry.path(), root).string(), {}};
            std::ifstream in(entry.path());
            std::smatch match;
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, match, include) &&
                    kCodeFolders.count(topFolder(match[1])))
                    file.includes.push_back(match[1]);
            files.push_back(std::move(file));
        }
    }
    return files;
}

// A rule on one include: true when `from` may not include `to`.
using Breaks = std::function<bool(const std::string& from, const std::string& to)>;

struct Rule {
    const char* name;
    Breaks breaks;
    // An include the rule refuses, and one beside it that it allows.
    std::pair<const char*, const char*> refused, allowed;
};

void PrintTo(const Rule& rule, std::ostream* out) { *out << rule.name; }

// The place of the platform framework that `path` lies in, or -1 outside platform/ or in a
// folder the order does not name (which the order rule then refuses).
int platformLayer(const std::string& path) {
    if (!startsWith(path, "platform/")) return -1;
    const std::string rest = path.substr(std::string("platform/").size());
    const auto found =
        std::find(kPlatformOrder.begin(), kPlatformOrder.end(), rest.substr(0, rest.find('/')));
    return found == kPlatformOrder.end() ? -1 : int(found - kPlatformOrder.begin());
}

bool isDeliverable(const std::string& folder) {
    return folder == "searchbundle" || folder == "extension" || folder == "app";
}

const Rule kRules[] = {
    {"PlatformNeverIncludesASubsystem",
     [](const std::string& from, const std::string& to) {
         return startsWith(from, "platform/") && !startsWith(to, "platform/");
     },
     {"platform/search/bundle_loader.cpp", "shared/preferences.h"},
     {"platform/search/bundle_loader.cpp", "platform/foundation/file_manager.h"}},
    {"PlatformFrameworksIncludeOnlyThoseBelowThem",
     [](const std::string& from, const std::string& to) {
         if (!startsWith(from, "platform/") || !startsWith(to, "platform/")) return false;
         const int fromLayer = platformLayer(from);
         return fromLayer < 0 || platformLayer(to) < 0 || platformLayer(to) > fromLayer;
     },
     {"platform/foundation/file_manager.cpp", "platform/uikit/ui_view.h"},
     {"platform/uikit/ui_view.cpp", "platform/foundation/file_manager.h"}},
    {"SharedStandsOnFoundationAlone",
     [](const std::string& from, const std::string& to) {
         return startsWith(from, "shared/") && !startsWith(to, "shared/") &&
                !startsWith(to, "platform/foundation/");
     },
     {"shared/preferences.cpp", "platform/uikit/ui_view.h"},
     {"shared/preferences.cpp", "platform/foundation/property_list.h"}},
    {"DeliverablesNeverIncludeEachOther",
     [](const std::string& from, const std::string& to) {
         return isDeliverable(topFolder(from)) && isDeliverable(topFolder(to)) &&
                topFolder(from) != topFolder(to);
     },
     {"extension/file_actions.cpp", "searchbundle/datastore.h"},
     {"extension/file_actions.cpp", "shared/file_type.h"}},
    {"TheExtensionReachesTheScreenOnlyThroughTheRuntime",
     [](const std::string& from, const std::string& to) {
         return startsWith(from, "extension/") && startsWith(to, "platform/springboard/");
     },
     {"extension/hooks.cpp", "platform/springboard/search_view_controller.h"},
     {"extension/hooks.cpp", "platform/runtime/runtime.h"}},
    {"OnlyTestsIncludeTests",
     [](const std::string& from, const std::string& to) {
         return startsWith(to, "tests/") && !startsWith(from, "tests/");
     },
     {"programs/quarvel-search/main.cpp", "tests/support/json.h"},
     {"tests/quarvel-search/quarvel-search-test.cpp", "tests/support/json.h"}},
};

// Every include that breaks the rule, as "FROM includes TO".
std::vector<std::string> violations(const std::vector<SourceFile>& files, const Rule& rule) {
    std::vector<std::string> found;
    for (const SourceFile& file : files)
        for (const std::string& include : file.includes)
            if (rule.breaks(file.path, include))
                found.push_back(file.path + " includes " + include);
    return found;
}

// Every cycle among the files' includes, as "A -> B -> A".
std::vector<std::string> includeCycles(const std::vector<SourceFile>& files) {
    std::map<std::string, const SourceFile*> byPath;
    for (const SourceFile& file : files) byPath[file.path] = &file;
    enum class Mark { unseen, open, done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> stack, cycles;
    std::function<void(const std::string&)> visit = [&](const std::string& path) {
        marks[path] = Mark::open;
        stack.push_back(path);
        for (const std::string& include : byPath.at(path)->includes) {
            if (!byPath.count(include)) continue;
            if (marks[include] == Mark::open) {
                std::string cycle;
                for (auto it = std::find(stack.begin(), stack.end(), include); it != stack.end();
                     ++it)
                    cycle += *it + " -> ";
                cycles.push_back(cycle + include);
            } else if (marks[include] == Mark::unseen) {
                visit(include);
            }
        }
        stack.pop_back();
        marks[path] = Mark::done;
    };
    for (const auto& [path, file] : byPath)
        if (marks[path] == Mark::unseen) visit(path);
    return cycles;
}

const std::vector<SourceFile>& projectFiles() {
    static const std::vector<SourceFile> files = scanTree(QUARVEL_SOURCE_DIR);
    return files;
}

// A scratch source tree holding one file per include.
std::vector<SourceFile> plantedTree(
    TempTree& tree, const std::vector<std::pair<const char*, const char*>>& includes) {
    for (const auto& [from, to] : includes) {
        for (const char* file : {from, to})
            if (!fs::exists(tree.path(file))) tree.writeFile(file, "#pragma once\n");
        std::ofstream(tree.path(from), std::ios::app) << "#include \"" << to << "\"\n";
    }
    return scanTree(tree.root());
}

class LayerRule : public testing::TestWithParam<Rule> {};

TEST_P(LayerRule, NoFileOfTheProjectBreaksIt) {
    ASSERT_GT(projectFiles().size(), 100u) << "the scan found the sources";
    EXPECT_THAT(violations(projectFiles(), GetParam()), IsEmpty());
}

TEST_P(LayerRule, CatchesAPlantedIncludeAndLetsItsNeighbourBe) {
    const Rule& rule = GetParam();
    TempTree tree;
    auto files = plantedTree(tree, {rule.refused, rule.allowed});
    EXPECT_THAT(violations(files, rule),
                ElementsAre(std::string(rule.refused.first) + " includes " + rule.refused.second));
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerRule, testing::ValuesIn(kRules),
                         [](const testing::TestParamInfo<Rule>& info) {
                             return std::string(info.param.name);
                         });

TEST(HeaderGraph, HasNoCycle) { EXPECT_THAT(includeCycles(projectFiles()), IsEmpty()); }

TEST(HeaderGraph, APlantedCycleIsFoundWhereverItCloses) {
    TempTree tree;
    auto files = plantedTree(tree, {{"platform/a/a.h", "platform/b/b.h"},
                                    {"platform/b/b.h", "platform/c/c.h"},
                                    {"platform/c/c.h", "platform/a/a.h"},
                                    {"platform/d/d.cpp", "platform/a/a.h"}});
    EXPECT_THAT(
        includeCycles(files),
        ElementsAre("platform/a/a.h -> platform/b/b.h -> platform/c/c.h -> platform/a/a.h"));
}

}  // namespace
