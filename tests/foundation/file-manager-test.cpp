/*
 * Exercises the file functions on small trees in the real file system, including links, FIFOs and
 * names that are not UTF-8. Attributes describe a link itself, while listing, existence and
 * executable checks follow it. Failures come back in the return value, for listings together with
 * a reason, so the tests look at that before they use the content.
 */
#include "platform/foundation/file_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/temp_tree.h"

using namespace foundation;

class FileManager : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so no test works in another's tree.
    TempTree tree;
};

TEST_F(FileManager, AttributesDescribeTheItemItselfNotALinksTarget) {
    tree.writeFile("file.txt", "12345");
    tree.makeDirectory("dir");
    tree.makeSymlink("link-to-dir", "dir");
    tree.makeSymlink("dangling", "nowhere");
    mkfifo(tree.path("fifo").c_str(), 0644);

    const struct {
        const char* name;
        std::string_view type;
    } cases[] = {
        {"file.txt", NSFileTypeRegular},
        {"dir", NSFileTypeDirectory},
        {"link-to-dir", NSFileTypeSymbolicLink},
        {"dangling", NSFileTypeSymbolicLink},
        {"fifo", NSFileTypeUnknown},
    };
    for (const auto& c : cases) {
        auto attributes = attributesOfItemAtPath(tree.path(c.name));
        // Stops the test here on failure, because the next line dereferences the result.
        ASSERT_TRUE(attributes) << c.name;
        EXPECT_EQ(attributes->fileType, c.type) << c.name;
    }
    auto link = attributesOfItemAtPath(tree.path("link-to-dir"));
    EXPECT_EQ(link->size, 3) << "a link's own size is the length of its target text";
    EXPECT_EQ(attributesOfItemAtPath(tree.path("file.txt"))->size, 5);
}

TEST_F(FileManager, AttributesGiveOwnerPermissionsAndModificationDate) {
    std::string file = tree.writeFile("f");
    // The leading 4 is the set-user-ID bit, so the check covers more than the nine read, write and
    // execute bits.
    chmod(file.c_str(), 04751);
    // The first entry is the access time and the second the modification time. They lie 123
    // seconds apart, so mixing them up would show.
    timespec times[2] = {{1600000000, 0}, {1600000123, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
    auto attributes = attributesOfItemAtPath(file);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->posixPermissions, 04751);
    EXPECT_EQ(attributes->ownerAccountID, getuid());
    EXPECT_EQ(attributes->modificationDate.tv_sec, 1600000123);
}

TEST_F(FileManager, AttributesOfNothingAreEmpty) {
    EXPECT_FALSE(attributesOfItemAtPath(tree.path("missing")));
    EXPECT_FALSE(attributesOfItemAtPath(""));
    // A path that goes on below a regular file fails with a different system error than a missing
    // name, yet the result must be just as empty.
    tree.writeFile("file");
    EXPECT_FALSE(attributesOfItemAtPath(tree.path("file/below")));
}

TEST_F(FileManager, ListingIsShallowAndLeavesOutDotAndDotDot) {
    tree.writeFile("a");
    tree.writeFile(".hidden");
    tree.writeFile("sub/inner");
    auto names = contentsOfDirectoryAtPath(tree.root());
    ASSERT_TRUE(names.has_value()) << names.error();
    // The file system decides the order of a listing, so the names are sorted before they are
    // compared.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "sub"}));
}

TEST_F(FileManager, ListingFailsWithAReasonForFilesAndMissingFolders) {
    tree.writeFile("file");
    tree.makeSymlink("link-to-file", "file");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"file", "Not a directory"},
        {"missing", "No such file or directory"},
        {"link-to-file", "Not a directory"},
    };
    for (const auto& c : cases) {
        auto names = contentsOfDirectoryAtPath(tree.path(c.name));
        ASSERT_FALSE(names.has_value()) << c.name;
        EXPECT_EQ(names.error(), c.reason) << c.name;
    }
    // An empty path has its own reason text and not one of the system's.
    auto empty = contentsOfDirectoryAtPath("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "empty path");
}

TEST_F(FileManager, ListingFollowsALinkToAFolder) {
    tree.writeFile("dir/x");
    tree.makeSymlink("link", "dir");
    auto names = contentsOfDirectoryAtPath(tree.path("link"));
    ASSERT_TRUE(names.has_value()) << names.error();
    EXPECT_EQ(*names, std::vector<std::string>{"x"});
}

TEST_F(FileManager, NamesInOneBlockAreTheListingsNamesInItsOrder) {
    // Short and long names, the longest a name may be, bytes that are not UTF-8.
    const std::vector<std::string> written = {
        "a", "notes.txt", std::string(255, 'n'), "Caf\xc3\xa9 \xff\xfe", ".hidden", "x y"};
    for (const std::string& name : written) tree.writeFile(name);
    auto names = contentsOfDirectoryAtPath(tree.root());
    auto block = namesInDirectoryAtPath(tree.root());
    ASSERT_TRUE(names.has_value() && block.has_value());
    ASSERT_EQ(block->size(), names->size());
    // Compared unsorted on purpose: both functions must give the same order for an unchanged
    // folder. The sorted copies below only check the names against what was written.
    for (size_t i = 0; i < names->size(); ++i) EXPECT_EQ((*block)[i], (*names)[i]) << i;
    std::vector<std::string> sorted = *names, expected = written;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    auto missing = namesInDirectoryAtPath(tree.path("missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    // An empty folder is a success with no names, unlike the missing one above.
    auto empty = namesInDirectoryAtPath(tree.makeDirectory("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 0u);
}

TEST_F(FileManager, ReadingTakesRegularFilesOnlyAndStopsAtTheLimit) {
    tree.writeFile("small", "hello");
    tree.writeFile("big", std::string(100, 'x'));
    mkfifo(tree.path("fifo").c_str(), 0644);

    auto small = readRegularFile(tree.path("small"), 10);
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.bytes, "hello");
    EXPECT_FALSE(small.truncated);

    // Reaching the limit is not a failure: ok stays true, 10 of the 100 bytes are returned and
    // truncated tells that more was there.
    auto big = readRegularFile(tree.path("big"), 10);
    EXPECT_TRUE(big.ok);
    EXPECT_EQ(big.bytes.size(), 10u);
    EXPECT_TRUE(big.truncated);

    // The limit equals the file's size, so all five bytes fit and truncated must stay false.
    // Filling the limit is therefore not by itself a sign of truncation.
    auto exact = readRegularFile(tree.path("small"), 5);
    EXPECT_EQ(exact.bytes, "hello");
    EXPECT_FALSE(exact.truncated);

    // A FIFO with no writer would block a plain read forever.
    EXPECT_FALSE(readRegularFile(tree.path("fifo"), 10).ok);
    EXPECT_FALSE(readRegularFile(tree.root(), 10).ok);
    EXPECT_FALSE(readRegularFile(tree.path("missing"), 10).ok);
}

TEST_F(FileManager, ExistenceAndExecutableTestsFollowLinks) {
    std::string tool = tree.writeFile("tool", "#!/bin/sh\n");
    chmod(tool.c_str(), 0755);
    tree.writeFile("plain");
    tree.makeSymlink("dangling", "nowhere");
    tree.makeSymlink("tool-link", "tool");
    EXPECT_TRUE(fileExistsAtPath(tool));
    // The link itself is there, but its target is not, and the target decides.
    EXPECT_FALSE(fileExistsAtPath(tree.path("dangling")));
    EXPECT_TRUE(isExecutableFileAtPath(tool));
    EXPECT_TRUE(isExecutableFileAtPath(tree.path("tool-link")));
    EXPECT_FALSE(isExecutableFileAtPath(tree.path("plain")));
    // A folder usually has execute bits too, where they permit searching it, so testing the
    // permission alone would wrongly accept it.
    EXPECT_FALSE(isExecutableFileAtPath(tree.root()));
    EXPECT_FALSE(isExecutableFileAtPath(tree.path("missing")));
}
