// quarvelhelper as the delete action starts it: a real process that removes exactly the item
// named by "/bin/rm -rf PATH" and refuses any other argument list.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

// lstat looks at the link itself, so a dangling link exists here. Any failure counts as absent,
// including a parent that is missing or is not a folder.
bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Every path below `folder`, relative to it, sorted; links are listed, never followed.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> paths;
    // With an error code, a folder that cannot be opened gives an empty list where the other
    // overload would throw.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.push_back(fs::relative(it->path(), folder).string());
    // Folders are read in no fixed order; sorting makes the lists comparable with the literals in
    // the tests.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

// Gives each test a fresh scratch tree and two ways to start the helper: remove() builds the
// accepted argument list around a path, and run() passes any list, for the tests of other forms.
// Most tests then compare the listing of the tree with what should be left.
class QuarvelHelper : public ::testing::Test {
  protected:
    ProgramResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUARVELHELPER_PATH);
        return runProgram(arguments);
    }
    ProgramResult remove(const std::string& path) { return run({"/bin/rm", "-rf", path}); }

    TempTree tree;
};

TEST_F(QuarvelHelper, RemovesOneFileAndLeavesItsSiblings) {
    std::string doomed = tree.writeFile("docs/notes.txt", "notes");
    // This name begins with the doomed one, so removal by prefix or pattern would take it too.
    tree.writeFile("docs/notes.txt.bak", "backup");
    tree.writeFile("docs/other.txt", "other");

    ProgramResult result = remove(doomed);

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listing(tree.root()),
              (std::vector<std::string>{"docs", "docs/notes.txt.bak", "docs/other.txt"}));
}

TEST_F(QuarvelHelper, RemovesAWholeFolderTreeAndLeavesItsSiblings) {
    tree.writeFile("media/album/2014/a.jpg", "a");
    tree.writeFile("media/album/2014/deep/er/b.jpg", "b");
    tree.writeFile("media/album/.hidden", "h");
    tree.makeDirectory("media/album/empty");
    // Both siblings begin with "album", the name of the folder being removed, so a loose match on
    // the name would reach them.
    tree.writeFile("media/album2/c.jpg", "c");
    tree.writeFile("media/album.txt", "t");

    ProgramResult result = remove(tree.path("media/album"));

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(listing(tree.root()),
              (std::vector<std::string>{"media", "media/album.txt", "media/album2",
                                        "media/album2/c.jpg"}));
}

TEST_F(QuarvelHelper, RemovesATreeDeeperThanItMayOpenFilesWithoutFollowingLinks) {
    // 3,000 folders, each inside the last: far more than the open files allowed below, and
    // longer than a path may be, so it is made one level at a time from the level above. The
    // deepest holds a file and a link out of the tree.
    const std::string keep = tree.writeFile("keep/precious.txt", "keep");
    const std::string top = tree.makeDirectory("deep");
    // Only the top is opened by path. Below it, work is relative to an open folder: 3,000 levels
    // of "/d" add 6,000 bytes, more than the 4,096 Linux allows in one path.
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 3000; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << level;
        // The child is opened before its parent is closed, so the loop holds at most two of these
        // descriptors however deep it gets.
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0) << level;
        fd = next;
    }
    // Opening with O_CREAT makes the file, and closing it at once leaves it empty.
    close(openat(fd, "last.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    // The link points to the folder that holds `keep`, so a removal that followed it would delete
    // that file.
    symlinkat(tree.path("keep").c_str(), fd, "out");
    close(fd);

    // At most 64 open files, far fewer than levels.
    ProgramResult result = runProgram({"/bin/sh", "-c", "ulimit -n 64 && exec \"$@\"", "sh",
                                       QUARVELHELPER_PATH, "/bin/rm", "-rf", top});
    // The message is cut at 300 characters, as paths in this tree can be thousands of characters
    // long.
    EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 300);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(exists(top));
    EXPECT_TRUE(exists(keep));
    // What is left of a failed run is more than the scratch folder's own cleanup can remove.
    if (exists(top)) runProgram({"/bin/rm", "-rf", top});
}

TEST_F(QuarvelHelper, AcceptsTheRemoveUtilityUnderUsrBinAndATrailingSlash) {
    tree.writeFile("a/inside.txt");
    tree.writeFile("b/inside.txt");

    ProgramResult usrBin = run({"/usr/bin/rm", "-rf", tree.path("a")});
    ProgramResult trailingSlash = remove(tree.path("b/"));

    EXPECT_EQ(usrBin.exitStatus, 0) << usrBin.err;
    EXPECT_EQ(trailingSlash.exitStatus, 0) << trailingSlash.err;
    // Both folders are gone with their files, while the scratch folder above them stays.
    EXPECT_EQ(listing(tree.root()), std::vector<std::string>{});
}

TEST_F(QuarvelHelper, TreatsAnItemThatIsAlreadyGoneAsRemoved) {
    std::string file = tree.writeFile("file.txt");

    // Three ways for an item to be absent: its name is missing, its parent is missing, or its
    // parent is a regular file. The system reports the last with a different error (ENOTDIR, not
    // ENOENT), and it has to count as gone too.
    for (const std::string& path :
         {tree.path("missing"), tree.path("missing/below"), file + "/below"}) {
        SCOPED_TRACE(path);
        ProgramResult result = remove(path);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    // Asking for "file.txt/below" must not take file.txt itself.
    EXPECT_TRUE(exists(file));
}

TEST_F(QuarvelHelper, RemovesOnlyTheItemWhateverCharactersItsNameHolds) {
    struct Case {
        const char* label;
        std::string name;
        std::vector<std::string> neighbours;  // items a split, glob or option would reach
    };
    // The neighbours are what a wrong reading of the name would hit. As a pattern, "re?ort
    // [1].txt" matches "report 1.txt" and "resort 1.txt" but not the file of that very name. For
    // the last two, the neighbours hold the name after a lossy conversion: EF BF BD is the UTF-8
    // replacement character, and C3 A9 is the UTF-8 form of the Latin-1 byte E9.
    const std::vector<Case> cases = {
        {"blanks", "My Files", {"My", "Files"}},
        {"single quotes", "it's 'quoted'", {"it's", "it"}},
        {"double quotes", "say \"hi\"", {"say", "hi"}},
        {"semicolon", "a;touch pwned", {"a", "touch"}},
        {"command substitution", "$(touch pwned)", {"$(touch", "pwned)"}},
        {"backquotes", "`touch pwned`", {"`touch", "pwned`"}},
        {"newline", "first\nsecond", {"first", "second"}},
        {"leading dash", "-rf", {"keep"}},
        {"leading dashes", "--no-preserve-root x", {"x"}},
        {"glob", "*", {"a.txt", "b"}},
        {"glob in a name", "re?ort [1].txt", {"report 1.txt", "resort 1.txt"}},
        {"backslash", "back\\slash", {"back", "backslash"}},
        {"a byte that is never UTF-8", "pkg\xFF", {"pkg\xEF\xBF\xBD", "pkg"}},
        {"Latin-1", "caf\xE9", {"caf\xC3\xA9", "caf\xEF\xBF\xBD"}},
    };
    // A shell that ran the "touch pwned" inside a name would leave this file in the working
    // directory. It must be absent at the start, or the check at the end would prove nothing.
    const fs::path workingPwned = fs::current_path() / "pwned";
    ASSERT_FALSE(exists(workingPwned.string()));

    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each name is tried as a file and as a folder. The 14 cases thus use case1 to case28, so
        // nothing left by one round shows up in the listing of another.
        for (bool asFolder : {false, true}) {
            std::string folder = "case" + std::to_string(++number);
            std::string target = asFolder ? tree.writeFile(folder + "/" + c.name + "/inside.txt")
                                          : tree.writeFile(folder + "/" + c.name, "x");
            // writeFile returned the path of inside.txt, but the folder above it is what has to
            // go.
            if (asFolder) target = tree.path(folder + "/" + c.name);
            for (const std::string& neighbour : c.neighbours)
                tree.writeFile(folder + "/" + neighbour, "keep");

            ProgramResult result = remove(target);

            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_FALSE(exists(target));
            // What should remain is exactly the neighbours, in the order listing() sorts them.
            std::vector<std::string> expected = c.neighbours;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(listing(tree.path(folder)), expected) << (asFolder ? "folder" : "file");
        }
    }
    EXPECT_FALSE(exists(tree.path("pwned")));
    EXPECT_FALSE(exists(workingPwned.string()));
}

TEST_F(QuarvelHelper, RemovesALinkToAFolderAsALinkAndKeepsTheTarget) {
    tree.writeFile("target/keep.txt", "keep");
    tree.writeFile("target/sub/keep2.txt", "keep");

    // With a trailing slash the system resolves "link/" to the folder it points to, so the helper
    // has to drop the slash to reach the link itself. The link is made anew in each round because
    // the round before removed it.
    for (const std::string& form : {std::string("link"), std::string("link/")}) {
        SCOPED_TRACE(form);
        tree.makeSymlink("link", tree.path("target"));
        ProgramResult result = remove(tree.path(form));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(listing(tree.root()),
                  (std::vector<std::string>{"target", "target/keep.txt", "target/sub",
                                            "target/sub/keep2.txt"}));
    }
}

TEST_F(QuarvelHelper, NeverFollowsALinkInsideAFolderItRemoves) {
    tree.writeFile("outside/precious.txt", "precious");
    tree.writeFile("outside/nested/more.txt", "more");
    // Four kinds of link: to a folder by absolute path, to a folder by relative path, to a file,
    // and to nothing. The relative one is resolved from doomed/deeper, so "../../outside" leads to
    // the same outside folder.
    tree.makeSymlink("doomed/escape", tree.path("outside"));
    tree.makeSymlink("doomed/deeper/relative-escape", "../../outside");
    tree.makeSymlink("doomed/file-link", tree.path("outside/precious.txt"));
    tree.makeSymlink("doomed/dangling", tree.path("nowhere"));
    tree.writeFile("doomed/own.txt", "own");

    ProgramResult result = remove(tree.path("doomed"));

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(listing(tree.root()),
              (std::vector<std::string>{"outside", "outside/nested", "outside/nested/more.txt",
                                        "outside/precious.txt"}));
}

TEST_F(QuarvelHelper, RefusesEveryOtherArgumentListAndRemovesNothing) {
    const std::string victim = tree.writeFile("victim.txt", "victim");
    // writeFile returns the file's path, so `folder` ends in folder/inside.txt and the case built
    // from it ends in folder/inside.txt/.. below.
    const std::string folder = tree.writeFile("folder/inside.txt", "inside");
    const std::string other = tree.writeFile("other.txt", "other");
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
    };
    // The cases vary the number of arguments, the utility's path, the spelling of the option and
    // the form of the path. Those with "/" are other spellings of the root, and the last two end
    // in a dot or dot-dot, which names a folder indirectly.
    const std::vector<Case> cases = {
        {"no arguments", {}},
        {"two arguments", {"/bin/rm", "-rf"}},
        {"one argument", {victim}},
        {"four arguments", {"/bin/rm", "-rf", victim, other}},
        {"a shell", {"/bin/sh", "-c", "rm -rf " + victim}},
        {"another utility", {"/usr/bin/env", "-rf", "/x"}},
        {"rm by name", {"rm", "-rf", victim}},
        {"rm in another folder", {"/tmp/rm", "-rf", victim}},
        {"another option", {"/bin/rm", "-f", victim}},
        {"the options apart", {"/bin/rm", "-r", "-f"}},
        {"the options swapped", {"/bin/rm", "-fr", victim}},
        {"a long option", {"/bin/rm", "--recursive", victim}},
        {"a relative path", {"/bin/rm", "-rf", "victim.txt"}},
        {"a relative folder", {"/bin/rm", "-rf", "folder"}},
        {"an empty path", {"/bin/rm", "-rf", ""}},
        {"the root", {"/bin/rm", "-rf", "/"}},
        {"the root twice", {"/bin/rm", "-rf", "//"}},
        {"the root's dot", {"/bin/rm", "-rf", "/."}},
        {"the root's dot-dot", {"/bin/rm", "-rf", "/.."}},
        {"the root with a slash", {"/bin/rm", "-rf", "/./"}},
        {"a folder above the item", {"/bin/rm", "-rf", folder + "/.."}},
        {"a folder's dot", {"/bin/rm", "-rf", tree.path("folder/.")}},
    };
    // Relative paths would name the victims if they were used.
    WorkingDirectory inTree(tree.root());
    // Compared again after each case, so a removal is reported under the label of the argument
    // list that caused it.
    const std::vector<std::string> before = listing(tree.root());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProgramResult result = run(c.arguments);
        // 2 means refused before any removal was tried; a removal that was tried and failed gives
        // 1, as the last test shows.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("quarvelhelper: refused"), std::string::npos) << result.err;
        // One newline, which is also the last character, means exactly one complete line of
        // output.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(result.err.ends_with('\n')) << result.err;
        EXPECT_EQ(listing(tree.root()), before);
    }
}

TEST_F(QuarvelHelper, ReportsARemovalTheSystemRefuses) {
    // The kernel never lets anyone unlink a process-information file, root included.
    ProgramResult result = remove("/proc/version");

    // The argument list is an accepted one, so this is a failed removal and not a refusal.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot remove \"/proc/version\""), std::string::npos) << result.err;
    EXPECT_TRUE(exists("/proc/version"));
}
