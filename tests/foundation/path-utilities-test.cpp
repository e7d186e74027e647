/*
 * Checks the path string functions against tables of inputs and expected results. One table drives
 * joining; a second feeds the same path to both the last-component and the parent function, so the
 * two must agree on where a path splits. Extensions are checked call by call, since there are few
 * of them.
 */
#include "platform/foundation/path_utilities.h"

#include <gtest/gtest.h>

using namespace foundation;

struct JoinCase {
    const char* base;
    const char* component;
    const char* joined;
};

TEST(PathUtilities, JoiningPutsExactlyOneSlashBetweenBaseAndComponent) {
    // An empty base adds no slash, so the result stays relative. A base made up of slashes counts
    // as the root: "//" and "bin" give "/bin".
    const JoinCase cases[] = {
        {"/", "bin", "/bin"},
        {"/var/mobile", "Library", "/var/mobile/Library"},
        {"/var/mobile/", "Library", "/var/mobile/Library"},
        {"/var/mobile//", "Library", "/var/mobile/Library"},
        {"/var/mobile", "/Library", "/var/mobile/Library"},
        {"", "a.txt", "a.txt"},
        {"relative", "a b", "relative/a b"},
        {"/var/mobile", "", "/var/mobile"},
        {"/var/mobile/", "", "/var/mobile"},
        {"/", "", "/"},
        {"//", "bin", "/bin"},
        {"/tmp", "x\ny", "/tmp/x\ny"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByAppendingPathComponent(c.base, c.component), c.joined)
            << "'" << c.base << "' + '" << c.component << "'";
}

struct ComponentCase {
    const char* path;
    const char* last;
    const char* parent;
};

TEST(PathUtilities, LastComponentAndParentIgnoreATrailingSlashAndKeepTheRoot) {
    // A run of slashes separates like a single one, so the parent of "/a//b" is "/a". A bare name
    // such as "log" has the parent "", not "/".
    const ComponentCase cases[] = {
        {"/var/mobile", "mobile", "/var"},
        {"/var/mobile/", "mobile", "/var"},
        {"/var", "var", "/"},
        {"/var/", "var", "/"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"/notes.txt", "notes.txt", "/"},
        {"log", "log", ""},
        {"", "", ""},
        {"a/b", "b", "a"},
        {"/a//b", "b", "/a"},
        {"/var/mobile/My Files/a.txt", "a.txt", "/var/mobile/My Files"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.parent) << c.path;
    }
}

TEST(PathUtilities, ExtensionIsTheTextAfterTheLastDotOfTheLastComponent) {
    EXPECT_EQ(pathExtension("/a/b.tar.gz"), "gz");
    // The dot in the folder name "a.d" does not count, but the leading dot of ".profile" below
    // does.
    EXPECT_EQ(pathExtension("/a.d/readme"), "");
    EXPECT_EQ(pathExtension("/a/.profile"), "profile");
    EXPECT_EQ(pathExtension("/a/name."), "");
    EXPECT_EQ(pathExtension("/"), "");
}
