/*
 * Checks the path helpers against literal tables and against folders, links and application
 * containers built under a scratch device root. The fixture's tests lay out the tree first and
 * then ask a helper about it, while the tests without the fixture work on plain strings or on a
 * fake workspace. Encoding and decoding of upload URLs are checked against each other as well as
 * against fixed text. The default workspace is state of the whole process, so the test that
 * replaces it puts the former one back.
 */
#include "shared/path_queries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/application_workspace.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/device_root_fixture.h"
#include "tools/cloud-service/client/fake_workspace.h"

using foundation::PlistDictionary;
using foundation::PlistValue;

class PathQueries : public DeviceRootTest {
  protected:
    // A container of the device's applications directory holding `entries` (folders) and
    // an Info.plist with `displayName` inside the first entry ending in ".app".
    void makeContainer(const std::string& uuid, std::initializer_list<const char*> entries,
                       const char* displayName, bool binary = false) {
        std::string container = "var/mobile/Applications/" + uuid;
        device.makeDirectory(container);
        // One call writes at most one Info.plist, into the first entry that ends in ".app". A null
        // `displayName` leaves the container without one.
        bool written = false;
        for (const char* entry : entries) {
            std::string dir = device.makeDirectory(container + "/" + entry);
            std::string name = entry;
            // The length test has to come first: for a name shorter than four characters
            // `name.size() - 4` wraps round and `compare` throws.
            if (!written && name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0 &&
                displayName) {
                PlistDictionary info;
                info.emplace("CFBundleDisplayName", PlistValue{std::string(displayName)});
                foundation::writeDictionaryToFile(info, dir + "/Info.plist", binary);
                written = true;
            }
        }
    }
    // The suffix brings its own leading slash. Plain concatenation keeps trailing and doubled
    // slashes exactly as the case spells them.
    std::string appsPath(const char* suffix) { return device.root() + suffix; }
};

TEST_F(PathQueries, PathTestsLookAtTheItemItselfNotALinksTarget) {
    device.makeDirectory("dir");
    device.writeFile("file");
    device.makeSymlink("link-to-dir", "dir");
    device.makeSymlink("link-to-file", "file");
    device.makeSymlink("dangling", "missing");
    // No row expects both answers to be true: a link to a folder counts as a link alone. A
    // trailing slash on a real folder makes no difference.
    const struct {
        std::string path;
        bool directory;
        bool link;
    } cases[] = {
        {device.path("dir"), true, false},
        {device.path("dir/"), true, false},
        {device.path("file"), false, false},
        {device.path("link-to-dir"), false, true},
        {device.path("link-to-file"), false, true},
        {device.path("dangling"), false, true},
        {device.path("missing"), false, false},
        {"", false, false},
        {"/", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDirectoryAtPath(c.path), c.directory) << c.path;
        EXPECT_EQ(isSymbolicLinkAtPath(c.path), c.link) << c.path;
    }
}

TEST_F(PathQueries, TheApplicationsDirectoryIsKnownOnlyInItsSixPathForms) {
    // Three spellings are accepted, each with or without one trailing slash. A second slash, at
    // the end or in the middle, is refused, so paths are not normalized before they are compared.
    const std::pair<const char*, bool> cases[] = {
        {"/var/mobile/Applications", true},
        {"/User/Applications", true},
        {"/private/var/mobile/Applications", true},
        {"/var/mobile/Applications/", true},
        {"/User/Applications/", true},
        {"/private/var/mobile/Applications/", true},
        {"/var/mobile/applications", false},
        {"/var/mobile/Applications//", false},
        {"/var/mobile/Applications/ABC", false},
        {"/var//mobile/Applications", false},
        {"/var/mobile/Media", false},
    };
    // The device root goes in front of each suffix, and the test itself creates none of these
    // folders.
    for (const auto& [suffix, expected] : cases)
        EXPECT_EQ(isApplicationDirectory(appsPath(suffix)), expected) << suffix;
    EXPECT_FALSE(isApplicationDirectory(""));
    // Outside the device root the same text names another folder.
    EXPECT_FALSE(isApplicationDirectory("/var/mobile/Applications"));
}

TEST_F(PathQueries, ApplicationInfoComesFromTheFirstBundleOfTheContainer) {
    makeContainer("AAAA", {"Documents", "Notes.app"}, "Notes");
    makeContainer("BBBB", {"Library"}, nullptr);
    makeContainer("CCCC", {"Game.app"}, nullptr);       // no Info.plist
    makeContainer("DDDD", {"Mail.APP"}, "Mail");        // suffix test is case-sensitive
    makeContainer("EEEE", {"Maps.app"}, "Maps", true);  // binary Info.plist

    auto notes = getApplicationInfoFromUUID("AAAA");
    ASSERT_TRUE(notes);
    EXPECT_EQ(*notes->at("CFBundleDisplayName").asString(), "Notes");
    auto maps = getApplicationInfoFromUUID("EEEE");
    ASSERT_TRUE(maps);
    EXPECT_EQ(*maps->at("CFBundleDisplayName").asString(), "Maps");
    // BBBB has no bundle and CCCC has a bundle without an Info.plist. Both can be listed, so the
    // answer is empty rather than an error entry.
    EXPECT_FALSE(getApplicationInfoFromUUID("BBBB"));
    EXPECT_FALSE(getApplicationInfoFromUUID("CCCC"));
    EXPECT_FALSE(getApplicationInfoFromUUID("DDDD"));
    // The applications directory itself holds only containers.
    EXPECT_FALSE(getApplicationInfoFromUUID(""));
}

// An answer that holds a value does not prove that an Info.plist was read: a failed listing also
// gives a dictionary, with `kError` as its one key.
TEST_F(PathQueries, AContainerThatCannotBeListedAnswersTheErrorEntry) {
    device.makeDirectory("var/mobile/Applications");
    auto missing = getApplicationInfoFromUUID("NO-SUCH-CONTAINER");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), 1u);
    EXPECT_EQ(missing->count("kError"), 1u);

    // Here the path exists but is a plain file, so listing it fails for another reason than in the
    // case above.
    device.writeFile("var/mobile/Applications/FILE", "not a folder");
    auto file = getApplicationInfoFromUUID("FILE");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->count("kError"), 1u);
}

TEST_F(PathQueries, TheFirstOfTwoBundlesInListingOrderIsRead) {
    makeContainer("TWO", {"First.app"}, "First");
    // A second call is needed because one call gives an Info.plist to its first bundle only. Both
    // calls fill the same container.
    makeContainer("TWO", {"Second.app"}, "Second");
    // A directory need not list its entries in the order they were created, so the expected bundle
    // is read from a listing.
    auto names = foundation::contentsOfDirectoryAtPath(device.path("var/mobile/Applications/TWO"));
    ASSERT_TRUE(names.has_value()) << names.error();
    std::string first;
    for (const auto& name : *names)
        if (name.size() > 4 && name.substr(name.size() - 4) == ".app") {
            // Each display name equals its folder name without the suffix: "First.app" has nine
            // characters, the first five are kept, and "First" is expected.
            first = name.substr(0, name.size() - 4);
            break;
        }
    auto info = getApplicationInfoFromUUID("TWO");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->at("CFBundleDisplayName").asString(), first);
}

TEST(BlankEscaping, PutsABackslashBeforeEveryBlankAndNothingElse) {
    // Only the space counts as a blank; a tab stays as it is. A backslash already present is not
    // doubled: in the fifth case the first backslash of the result is the old one and the second
    // belongs to the blank.
    const std::pair<const char*, const char*> cases[] = {
        {"/var/mobile/My Files/a.deb", "/var/mobile/My\\ Files/a.deb"},
        {"a  b", "a\\ \\ b"},
        {"", ""},
        {"no-blanks", "no-blanks"},
        {"a\\ b", "a\\\\ b"},
        {"tab\there", "tab\there"},
        {" ", "\\ "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fileSystemStringFromString(in), out) << in;
}

TEST(UploadURL, EveryPathComesBackByteForByteFromItsURL) {
    // Encoding works on bytes, so text that is not valid UTF-8 survives too. A percent sign
    // becomes %25, which is why "/tmp/%41" comes back as itself and not as "/tmp/A".
    const std::pair<std::string, std::string> cases[] = {
        {"/var/mobile/Media/notes.txt", "quarvel:///var/mobile/Media/notes.txt"},
        {"/var/mobile/My Files/a.txt", "quarvel:///var/mobile/My%20Files/a.txt"},
        {"/tmp/100%.txt", "quarvel:///tmp/100%25.txt"},
        {"/tmp/%41", "quarvel:///tmp/%2541"},
        {"/tmp/a#b?c", "quarvel:///tmp/a%23b%3Fc"},
        {"/tmp/?", "quarvel:///tmp/%3F"},
        {"/tmp/caf\xc3\xa9", "quarvel:///tmp/caf%C3%A9"},
        {"/tmp/latin1-\xe9\xff", "quarvel:///tmp/latin1-%E9%FF"},
        {"/tmp/a\\ b\n", "quarvel:///tmp/a%5C%20b%0A"},
        {"//two/slashes", "quarvel:////two/slashes"},
        {"/", "quarvel:///"},
    };
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(uploadURLForPath(path), url) << path;
        EXPECT_EQ(pathOfUploadURL(uploadURLForPath(path)), path) << url;
    }
}

TEST(UploadURL, AnyURLReadsAsItsDecodedPathAndOneHoldingANulAsNone) {
    using namespace std::string_literals;
    // Query and fragment are cut off before decoding, so a %00 behind the question mark does no
    // harm to the path. Malformed escapes stay as written. The `s` suffix keeps the raw NUL inside
    // the string, where a plain literal would end at it.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"quarvel:///tmp/a%20b?size=1#top", "/tmp/a b"},
        {"quarvel://host/tmp/a", "/tmp/a"},
        {"quarvel://host", ""},
        {"quarvel:/tmp/a", "/tmp/a"},
        {"other:///tmp/a", "/tmp/a"},
        {"/tmp/no-scheme", "/tmp/no-scheme"},
        {"quarvel:///tmp/%zz%4", "/tmp/%zz%4"},
        {"quarvel:///tmp/secret%00/holiday.jpg", std::nullopt},
        {"quarvel:///tmp/%00", std::nullopt},
        {"quarvel:///tmp/a\0b"s, std::nullopt},
        {"quarvel:///tmp/a?%00", "/tmp/a"},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(pathOfUploadURL(url), path) << url;
}

TEST(Workspace, InstalledAndURLQuestionsPassThePlatformsAnswerUnchanged) {
    EXPECT_FALSE(isAppInstalled("com.example.installed")) << "no workspace: nothing is installed";
    auto workspace = std::make_shared<FakeWorkspace>();
    workspace->installed = {"com.example.installed"};
    workspace->opens = FakeWorkspace::onlySchemes({"ifile"});
    // The call hands back the workspace it replaces. The checks up to the restore are EXPECTs,
    // which do not leave the test early.
    auto previous = foundation::setDefaultWorkspace(workspace);
    EXPECT_TRUE(isAppInstalled("com.example.installed"));
    // The fake keeps the last thing it was asked, which shows that the identifier arrives
    // unchanged.
    EXPECT_EQ(workspace->asked, "com.example.installed");
    EXPECT_FALSE(isAppInstalled("com.example.other"));
    EXPECT_TRUE(canOpenURL("ifile://"));
    EXPECT_FALSE(canOpenURL("myfile://"));
    EXPECT_EQ(workspace->asked, "myfile://");
    foundation::setDefaultWorkspace(previous);
}
