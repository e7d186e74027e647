// Replacing a file as one step: a write that fails leaves the old file whole and nothing beside
// it, writers of one file at once never share a temporary file, and a new file gets the
// permissions any new file gets.

#include "platform/foundation/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/foundation/property_list.h"
#include "tests/support/temp_tree.h"

namespace {

using foundation::PlistValue;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The two ways foundation replaces a file, each answering whether it did.
struct Writer {
    const char* name;
    std::function<bool(const std::string& path)> write;
};

const std::string kNewBytes(64 * 1024, 'n');

const Writer kWriters[] = {
    {"replaceFileAtomically",
     [](const std::string& path) {
         return foundation::replaceFileAtomically(path, kNewBytes).has_value();
     }},
    {"writeDictionaryToFile",
     [](const std::string& path) {
         return foundation::writeDictionaryToFile({{"kNew", PlistValue{kNewBytes}}}, path);
     }},
};

TEST(AtomicFile, AWriteThatFailsMidwayLeavesTheOldFileWholeAndNothingBesideIt) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempTree tree;
        const std::string old(4096, 'o');
        const std::string path = tree.writeFile("settings.plist", old);
        // The writer runs in a process whose files may grow to 1000 bytes only: the write stops
        // partway with EFBIG, as on a full disk.
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::_exit(writer.write(path) ? 1 : 0);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was told";
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(folderEntries(tree.root()), std::vector<std::string>{"settings.plist"});
    }
}

TEST(AtomicFile, FilesNamedAsAnotherWritersTemporaryFileAreLeftAlone) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempTree tree;
        const std::string path = tree.path("settings.plist");
        tree.writeFile("settings.plist.tmp", "another writer's");
        tree.writeFile(".settings.plist.a1B2c3", "another writer's");
        ASSERT_TRUE(writer.write(path));
        EXPECT_EQ(readFile(tree.path("settings.plist.tmp")), "another writer's");
        EXPECT_EQ(readFile(tree.path(".settings.plist.a1B2c3")), "another writer's");
        EXPECT_EQ(folderEntries(tree.root()),
                  (std::vector<std::string>{".settings.plist.a1B2c3", "settings.plist",
                                            "settings.plist.tmp"}));
    }
}

// Writer A's rename: before A's file takes the place, writer B replaces the same file whole.
std::string sharedPath;
bool secondWriterDone = false;
int renameAfterASecondWriter(const char* from, const char* to) {
    secondWriterDone = foundation::replaceFileAtomically(sharedPath, "B").has_value();
    return ::rename(from, to);
}

TEST(AtomicFile, TwoWritersOfOneFileAtOnceBothLandWholeAndTheLastRenameWins) {
    TempTree tree;
    sharedPath = tree.writeFile("settings.plist", "old");
    secondWriterDone = false;
    auto first =
        foundation::replaceFileAtomically(sharedPath, "A", std::nullopt, renameAfterASecondWriter);
    EXPECT_TRUE(first) << first.error();
    EXPECT_TRUE(secondWriterDone);
    EXPECT_EQ(readFile(sharedPath), "A");
    EXPECT_EQ(folderEntries(tree.root()), std::vector<std::string>{"settings.plist"});
}

TEST(AtomicFile, TheFileGetsTheModeAskedForElseThatOfANewFile) {
    TempTree tree;
    const std::string path = tree.path("settings.plist");
    struct Umask {
        mode_t before = ::umask(027);
        ~Umask() { ::umask(before); }
    } umask027;
    const struct {
        std::optional<mode_t> mode;
        mode_t expected;
    } cases[] = {{std::nullopt, 0640}, {0600, 0600}, {0664, 0664}};
    for (const auto& c : cases) {
        ASSERT_TRUE(foundation::replaceFileAtomically(path, "bytes", c.mode));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << c.expected;
    }
    ASSERT_TRUE(foundation::writeDictionaryToFile({{"k", PlistValue{true}}}, path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
