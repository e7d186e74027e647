// The standard value handlers' store: a value lands in the domain's file at once, through a
// temporary file renamed over the old one, keeping the other keys, the file's form and its
// permissions; a broken file is replaced only by a store; a failed rename leaves the old file
// whole; a domain that is no file name reaches no file.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/preferences/preference_store.h"
#include "tests/support/device_root_fixture.h"

namespace fs = std::filesystem;
using foundation::PlistDictionary;
using foundation::PlistValue;

namespace {

constexpr const char* kDomain = "com.orvandel.quarvel";
// The file that belongs to kDomain: the domain plus ".plist" in the preferences folder. The two
// constants have to change together.
constexpr const char* kFile = "var/mobile/Library/Preferences/com.orvandel.quarvel.plist";

// Gives the raw bytes, which the tests compare and check for a format's first characters. A file
// that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file's top-level dictionary as libplist reads it, or null.
plist_t libplistRoot(const std::string& path) {
    // Going through libplist checks the file with a parser other than the project's own reader.
    // The caller frees the returned root; a root that is no dictionary is freed here.
    const std::string bytes = readFile(path);
    // Stays null when the bytes cannot be parsed, which the check below relies on.
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return nullptr;
    }
    return root;
}

// Answers nullopt for an unreadable file, a missing key and a value of another type, so a
// comparison with true or false also proves that a real boolean was stored.
std::optional<bool> storedBool(const std::string& path, const char* key) {
    plist_t root = libplistRoot(path);
    if (!root) return std::nullopt;
    plist_t item = plist_dict_get_item(root, key);
    std::optional<bool> value;
    if (item && plist_get_node_type(item) == PLIST_BOOLEAN) {
        uint8_t b = 0;
        plist_get_bool_val(item, &b);
        value = b != 0;
    }
    // The item belongs to the root, so it is freed along with it, after its value has been copied
    // out.
    plist_free(root);
    return value;
}

// Turns a tree into text so that two trees can be compared as strings. The node stays the
// caller's; the buffer libplist allocates is copied and released here.
std::string xmlOf(plist_t node) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    return out;
}

// Takes the place of rename in a store: it reports failure the way the system call does, with -1
// and errno, and touches neither path.
int failingRename(const char*, const char*) {
    errno = EIO;
    return -1;
}

// The order is unspecified, which is enough for folders expected to hold one entry or none. A
// missing folder throws, so the tests make sure it exists first.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class PreferenceStoreTest : public DeviceRootTest {
  protected:
    std::string file() const { return device.path(kFile); }
    std::string folder() const { return fs::path(file()).parent_path().string(); }
};

TEST_F(PreferenceStoreTest, AValueStoredWithoutAFileMakesAnXmlFileWithThatKey) {
    ASSERT_TRUE(preferences::storePreferenceValue(kDomain, "kHiddenFiles", PlistValue{true}));
    // rfind with position 0 can match only at the start, so a result of 0 means that the file
    // begins with the XML declaration.
    EXPECT_EQ(readFile(file()).rfind("<?xml", 0), 0u);
    EXPECT_EQ(storedBool(file(), "kHiddenFiles"), true);
    EXPECT_TRUE(preferences::readPreferenceValue(kDomain, "kHiddenFiles").has_value());
    EXPECT_FALSE(preferences::readPreferenceValue(kDomain, "kGetApplicationNames").has_value());
}

struct FileForm {
    const char* name;
    bool binary;
};

void PrintTo(const FileForm& form, std::ostream* out) { *out << form.name; }

class PreferenceFileFormTest : public PreferenceStoreTest,
                               public testing::WithParamInterface<FileForm> {};

TEST_P(PreferenceFileFormTest, StoringKeepsTheOtherKeysTheFormAndThePermissions) {
    // Covers a boolean, text and a nested dictionary with a number, so a store that drops or
    // changes one kind of value shows up. kHiddenFiles starts as false so that storing true is a
    // real change.
    const PlistDictionary old = {
        {"kHiddenFiles", PlistValue{false}},
        {"kGetApplicationNames", PlistValue{true}},
        {"SomethingElse", PlistValue{std::string("kept")}},
        {"Nested", PlistValue{std::make_shared<PlistDictionary>(
                       PlistDictionary{{"Count", PlistValue{uint64_t(3)}}})}},
    };
    device.makeDirectory("var/mobile/Library/Preferences");
    ASSERT_TRUE(foundation::writeDictionaryToFile(old, file(), GetParam().binary));
    // Narrower than the mode a new file commonly gets, so finding 0600 afterwards shows that the
    // mode was carried over to the replacement.
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);

    ASSERT_TRUE(preferences::storePreferenceValue(kDomain, "kHiddenFiles", PlistValue{true}));

    // Works in both directions: the binary form must start with this mark and the XML form must
    // not.
    EXPECT_EQ(readFile(file()).rfind("bplist00", 0) == 0, GetParam().binary);
    auto stored = foundation::dictionaryWithContentsOfFile(file());
    ASSERT_TRUE(stored);
    PlistDictionary expected = old;
    expected["kHiddenFiles"] = PlistValue{true};
    EXPECT_EQ(foundation::xmlPropertyListFromDictionary(*stored),
              foundation::xmlPropertyListFromDictionary(expected));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // st_mode also holds the file type; the mask leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Only the file itself is left in the folder: no temporary file.
    EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{"com.orvandel.quarvel.plist"});
}

INSTANTIATE_TEST_SUITE_P(Forms, PreferenceFileFormTest,
                         testing::Values(FileForm{"Xml", false}, FileForm{"Binary", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferenceStoreTest, ValuesTheReaderDoesNotMapAreKeptAsTheyWere) {
    const std::string uids = readFile(
        QUARVEL_SOURCE_DIR "/tests/broken-inputs/plists-with-unknown-values/uid-values.plist");
    device.writeFile(kFile, uids);
    // Both trees are read with libplist. A value the project's reader leaves out would be missing
    // from both sides of a comparison made with it, and its loss would go unnoticed.
    plist_t before = libplistRoot(file());
    ASSERT_NE(before, nullptr);

    ASSERT_TRUE(preferences::storePreferenceValue(kDomain, "kHiddenFiles", PlistValue{true}));

    plist_t after = libplistRoot(file());
    ASSERT_NE(after, nullptr);
    // Makes the one expected change in the old tree. The dictionary takes over the new node, so
    // freeing the root below frees it as well.
    plist_dict_set_item(before, "kHiddenFiles", plist_new_bool(1));
    EXPECT_EQ(xmlOf(after), xmlOf(before));
    plist_free(before);
    plist_free(after);
}

TEST_F(PreferenceStoreTest, ABrokenFileIsReplacedByAStoreWithTheOneKey) {
    // Some of the broken inputs still hold a dictionary the reader takes (its keys are kept);
    // the others read as no keys at all and give way to the one stored.
    int replaced = 0;
    for (const auto& entry :
         fs::directory_iterator(QUARVEL_SOURCE_DIR "/tests/broken-inputs/plists")) {
        SCOPED_TRACE(entry.path().filename().string());
        device.writeFile(kFile, readFile(entry.path().string()));
        // Taken before the store, which replaces the file. An input the reader rejects counts as
        // an empty dictionary, so kHiddenFiles alone is expected afterwards.
        PlistDictionary expected =
            foundation::dictionaryWithContentsOfFile(file()).value_or(PlistDictionary{});
        // Adds 1 for an input that reads as no keys. The check after the loop then fails if no
        // input took that path, for example because the folder is empty.
        replaced += expected.empty();

        ASSERT_TRUE(preferences::storePreferenceValue(kDomain, "kHiddenFiles", PlistValue{true}));
        expected["kHiddenFiles"] = PlistValue{true};
        auto stored = foundation::dictionaryWithContentsOfFile(file());
        ASSERT_TRUE(stored);
        EXPECT_EQ(foundation::xmlPropertyListFromDictionary(*stored),
                  foundation::xmlPropertyListFromDictionary(expected));
    }
    EXPECT_GT(replaced, 0);
}

TEST_F(PreferenceStoreTest, AFailedRenameLeavesTheOldFileWholeAndNoTemporaryFile) {
    device.makeDirectory("var/mobile/Library/Preferences");
    ASSERT_TRUE(foundation::writeDictionaryToFile(
        {{"kHiddenFiles", PlistValue{false}}, {"kGetApplicationNames", PlistValue{true}}}, file()));
    // Kept as bytes, so that even a rewrite with equal values would be noticed.
    const std::string before = readFile(file());

    auto stored =
        preferences::storePreferenceValue(kDomain, "kHiddenFiles", PlistValue{true}, failingRename);

    ASSERT_FALSE(stored);
    // The store names the step that failed in its error text, so this failure is known to come
    // from the rename and not from an earlier step.
    EXPECT_NE(stored.error().find("cannot replace"), std::string::npos) << stored.error();
    EXPECT_EQ(readFile(file()), before);
    // The new content was meant for a temporary file, which has to be gone after the failure too.
    EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{"com.orvandel.quarvel.plist"});
}

TEST_F(PreferenceStoreTest, ADomainThatIsNoFileNameReachesNoFile) {
    // With the folder in place, a store cannot fail merely because the folder is missing, and the
    // last check has a folder to list.
    device.makeDirectory("var/mobile/Library/Preferences");
    // The file that "../victim" would reach: from the preferences folder one level up, with
    // ".plist" added, is exactly this path.
    device.writeFile("var/mobile/Library/victim.plist", "untouched");
    for (const char* domain : {"", ".", "..", "../victim", "a/b", "/etc/passwd"}) {
        SCOPED_TRACE(domain);
        // An empty path is the sign for a refused domain; the store and the read below refuse the
        // same names.
        EXPECT_EQ(preferences::preferencesFilePathForDomain(domain), "");
        EXPECT_FALSE(preferences::storePreferenceValue(domain, "kHiddenFiles", PlistValue{true}));
        EXPECT_FALSE(preferences::readPreferenceValue(domain, "kHiddenFiles").has_value());
    }
    EXPECT_EQ(readFile(device.path("var/mobile/Library/victim.plist")), "untouched");
    // Catches names such as "" or ".", which would leave a stray file in the folder itself rather
    // than outside it.
    EXPECT_TRUE(folderEntries(folder()).empty());
}

}  // namespace
