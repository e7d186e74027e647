// Broken and odd inputs: each gives its documented answer and the host lives on.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/property_list.h"
#include "platform/search/bundle_loader.h"
#include "platform/search/query_runner.h"
#include "searchbundle/bundle_classes.h"
#include "searchbundle/datastore.h"
#include "shared/path_queries.h"
#include "shared/preferences.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

// Failures name the loading step rather than its number.
void PrintTo(BundleLoadStage stage, std::ostream* out) { *out << bundleLoadStageName(stage); }

namespace {

// Gives the full paths in sorted order, because a directory iterator promises no order and
// failures should come in the same order on each run. A missing folder throws here instead of
// giving an empty list.
std::vector<std::string> brokenPropertyLists() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(BROKEN_INPUTS_DIR "/plists"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps the bytes as they are, which matters for binary property lists and for the
// executable copied below. A file that cannot be opened reads as an empty string, just like an
// empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// How a property-list file read in a fenced child process went.
struct FencedRead {
    bool exited = false;      // exited by itself, neither killed nor crashed
    bool dictionary = false;  // the file read as a dictionary
    long peakKiB = 0;         // the child's peak resident memory
    std::string how;          // for messages
};

// Reads `path` with dictionaryWithContentsOfFile in a child process whose CPU time and address
// space are fenced, so that a crash, a hang or a runaway allocation shows here as a failed read
// instead of taking the tests down.
FencedRead readInFencedChild(const std::string& path) {
    // The child is a plain fork without an exec, so it runs the same reader code as the tests. The
    // parent learns the outcome only through the exit status and the resource usage.
    const pid_t pid = fork();
    if (pid == 0) {
        // Sixty seconds of processor time, as soft and hard limit alike. A reader that spins is
        // ended by a signal, which the parent sees as exited == false; time spent merely waiting
        // does not count.
        const rlimit cpu{60, 60};
        setrlimit(RLIMIT_CPU, &cpu);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer reserves far more address space than this
        // 2ul << 30 bytes is 2 GiB. An allocation that would pass this fails inside the child
        // instead of exhausting the host's memory.
        const rlimit space{2ul << 30, 2ul << 30};
        setrlimit(RLIMIT_AS, &space);
#endif
        // The answer travels as the exit code: 1 for a dictionary, 0 for none. _exit skips the
        // exit handlers and the flushing of output buffers inherited from the parent, which would
        // otherwise run or print a second time.
        _exit(foundation::dictionaryWithContentsOfFile(path) ? 1 : 0);
    }
    FencedRead read;
    int status = 0;
    rusage usage{};
    // When the fork or the wait fails, the defaults go back with exited still false, so the
    // caller's check fails rather than passing unread. wait4 is used because it also gives the
    // resource usage of this one child.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return read;
    read.exited = WIFEXITED(status);
    // WEXITSTATUS means something only after a normal exit, hence the test of exited first.
    read.dictionary = read.exited && WEXITSTATUS(status) == 1;
    // Linux counts ru_maxrss in KiB, so the caller's bound of 1 << 20 is 1 GiB. That is half the
    // address space fence, so a reader that stays inside the fence can still fail for using too
    // much.
    read.peakKiB = usage.ru_maxrss;
    read.how = WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status))
                                   : "exit " + std::to_string(WEXITSTATUS(status));
    return read;
}

}  // namespace

// googletest builds a new fixture for each test, so no datastore is shared between tests. The base
// class, which holds the device root, is constructed before the store and destroyed after it.
class BrokenInputs : public DeviceRootTest {
  protected:
    // Runs one search and gives the rows of the first section. A query that fails is recorded as a
    // test failure before the empty list goes back, so a caller that expects no rows cannot pass
    // by accident.
    SPSearchResultList query(const std::string& s) {
        auto commits = launchQuery(*store, s);
        if (!commits) {
            ADD_FAILURE() << commits.error();
            return {};
        }
        // One commit is required even when there is nothing to show; an empty answer may come as
        // no section at all.
        EXPECT_EQ(commits->commitCount, 1);
        return commits->sections.empty() ? SPSearchResultList{} : commits->sections[0].results();
    }
    // The pointer leads into `rows`, so the caller must keep that list alive and unchanged. The
    // first of several equal titles wins, and null means that none matches.
    const SPSearchResult* titled(const SPSearchResultList& rows, const std::string& title) {
        for (const auto& r : rows)
            if (r.title() == title) return &r;
        return nullptr;
    }
    std::unique_ptr<TLQuarvelSearchDatastore> store{TLQuarvelSearchDatastore::make()};
};

TEST_F(BrokenInputs, ABrokenPreferencesFileLeavesBothSettingsOff) {
    // Without this an empty folder would let the loop below pass with nothing checked.
    ASSERT_FALSE(brokenPropertyLists().empty());
    // One hidden and one ordinary file: the listing has two rows with hidden files off (the
    // leading row and "shown") and would have three with them on.
    device.writeFile("d/.hidden");
    device.writeFile("d/shown");
    for (const auto& file : brokenPropertyLists()) {
        device.writeFile("var/mobile/Library/Preferences/com.orvandel.quarvel.plist",
                         readFile(file));
        // The same preferences file is overwritten on each pass while the datastore stays the
        // same, so the settings are checked both directly and through the listing that depends on
        // them.
        auto prefs = readPreferences();
        EXPECT_FALSE(prefs.hiddenFiles) << file;
        EXPECT_FALSE(prefs.getApplicationNames) << file;
        auto rows = query(device.path("d"));
        EXPECT_EQ(rows.size(), 2u) << file;
        EXPECT_FALSE(titled(rows, ".hidden")) << file;
    }
}

TEST_F(BrokenInputs, ABrokenInfoPlistGivesAContainerAnEmptyTitle) {
    // Application names must be switched on here, since an unset preference leaves them off and
    // the Info.plist files would then not decide the titles.
    device.writeFile("var/mobile/Library/Preferences/com.orvandel.quarvel.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>kGetApplicationNames</key><true/></dict></plist>");
    for (const auto& file : brokenPropertyLists()) {
        // The file name without its extension serves as the container's name, so wrong-types.plist
        // lands in the container "wrong-types". Two broken files that differ only in extension
        // would share a container and upset the row count below.
        std::string uuid = fs::path(file).stem().string();
        device.writeFile("var/mobile/Applications/" + uuid + "/App.app/Info.plist", readFile(file));
        auto info = getApplicationInfoFromUUID(uuid);
        // Only a file that holds a dictionary is bundle information, and its name is no string.
        if (info) {
            // No information at all is accepted. If there is some, it must not be an error report,
            // and a display name in it must not read as a string.
            EXPECT_EQ(info->count("kError"), 0u) << file;
            EXPECT_FALSE(info->count("CFBundleDisplayName") &&
                         info->at("CFBundleDisplayName").asString())
                << file;
        }
    }
    auto rows = query(device.path("var/mobile/Applications"));
    // One leading row and one for each container: a broken Info.plist must not drop its container
    // from the listing.
    ASSERT_EQ(rows.size(), brokenPropertyLists().size() + 1);
    // Starts at 1 to pass over the leading row. With the title empty, the subtitle is what still
    // identifies the container, so it must name an existing folder.
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title(), "") << rows[i].subtitle();
        EXPECT_TRUE(
            fs::exists(device.path("var/mobile/Applications/" + std::string(rows[i].subtitle()))));
    }
}

TEST_F(BrokenInputs, ABundleWithABrokenInfoPlistIsRefusedAtItsInfoPlistOrItsExecutableKey) {
    for (const auto& file : brokenPropertyLists()) {
        std::string bundle = device.makeDirectory("Broken.searchBundle");
        // Each pass reuses the same bundle folder, so from the second pass on the executable is
        // already there and a copy without overwriting would throw. The executable is a real one,
        // which leaves the Info.plist as the only cause of refusal.
        fs::copy_file(QUARVEL_BUNDLE_DIR "/Quarvel", bundle + "/Quarvel",
                      fs::copy_options::overwrite_existing);
        device.writeFile("Broken.searchBundle/Info.plist", readFile(file));
        auto loaded = loadSearchBundle(bundle);
        ASSERT_FALSE(loaded.has_value()) << file;
        // A file that still holds a dictionary holds no executable name of the right type.
        const BundleLoadStage stage = foundation::dictionaryWithContentsOfFile(file)
                                          ? BundleLoadStage::executableKey
                                          : BundleLoadStage::infoPlist;
        EXPECT_EQ(loaded.error().stage, stage) << file << ": " << loaded.error().reason;
        EXPECT_FALSE(loaded.error().reason.empty()) << file;
    }
}

TEST(BrokenPropertyLists, EachReadsAsNoDictionaryWithoutCrashHangOrRunawayMemory) {
    for (const auto& file : brokenPropertyLists()) {
        const FencedRead read = readInFencedChild(file);
        EXPECT_TRUE(read.exited) << file << ": " << read.how;
        // Its values merely have the wrong types.
        if (fs::path(file).filename() != "wrong-types.plist") {
            EXPECT_FALSE(read.dictionary) << file;
        }
        // Reading a file of at most a few megabytes must not take a gigabyte.
        EXPECT_LT(read.peakKiB, 1l << 20) << file;
    }
}

TEST_F(BrokenInputs, UnknownValueKindsLeaveTheRestOfAPropertyListInPlace) {
    // A binary dictionary with UIDs among its values: names on, and the display name "Notes".
    const std::string file =
        readFile(BROKEN_INPUTS_DIR "/plists-with-unknown-values/uid-values.plist");
    // The same bytes serve first as the preferences and then as a container's Info.plist, so both
    // readers must pass over the UID values and still find the keys they need.
    device.writeFile("var/mobile/Library/Preferences/com.orvandel.quarvel.plist", file);
    EXPECT_TRUE(readPreferences().getApplicationNames);
    device.writeFile("var/mobile/Applications/C0FFEE/Notes.app/Info.plist", file);
    auto rows = query(device.path("var/mobile/Applications"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title(), "Notes");
}

TEST_F(BrokenInputs, BundlesThatNameTheWrongThingsAreRefusedAtTheStepThatFindsIt) {
    // A null pointer leaves the key out, while an empty string writes the key with an empty value.
    // That is how "no-class-key" and "empty-class" differ, though both must stop at the same step.
    auto info = [](const char* executable, const char* principal) {
        foundation::PlistDictionary d;
        if (executable)
            d.emplace(kBundleExecutableKey, foundation::PlistValue{std::string(executable)});
        if (principal)
            d.emplace(kBundlePrincipalClassKey, foundation::PlistValue{std::string(principal)});
        return d;
    };
    using Stage = BundleLoadStage;
    // The copying below tells a path from file contents by a leading slash, so both of these must
    // be absolute paths.
    const std::string quarvel = QUARVEL_BUNDLE_DIR "/Quarvel";
    // This library registers its classes as it is loaded. StaleDatastore carries an older
    // interface name, NullDatastore's maker returns null and ThrowingDatastore's maker throws, so
    // these cases get past loading and class lookup before they fail.
    const std::string odd = ODD_DATASTORES_LIBRARY;
    // Each case is sound up to the step it names, so a refusal at an earlier or later stage shows
    // as a mismatch. The entries follow the order of the loading steps.
    const struct {
        const char* name;
        foundation::PlistDictionary info;
        std::string executable;  // a file to copy, or the bytes of one when it is no path
        Stage stage;
        const char* reasonHas;
    } cases[] = {
        {"no-executable-key", info(nullptr, "TLQuarvelSearchDatastore"), quarvel,
         Stage::executableKey, "CFBundleExecutable"},
        {"escaping-executable", info("../Quarvel", "TLQuarvelSearchDatastore"), quarvel,
         Stage::executableKey, "../Quarvel"},
        {"no-class-key", info("Quarvel", nullptr), quarvel, Stage::principalClassKey,
         "NSPrincipalClass"},
        {"empty-class", info("Quarvel", ""), quarvel, Stage::principalClassKey, "NSPrincipalClass"},
        {"missing-executable", info("Missing", "TLQuarvelSearchDatastore"), quarvel,
         Stage::executableFile, "Missing"},
        {"not-a-library", info("Quarvel", "TLQuarvelSearchDatastore"), "#!/bin/sh\necho hi\n",
         Stage::dynamicLoad, "cannot load"},
        {"unknown-class", info("Quarvel", "NoSuchClass"), quarvel, Stage::classLookup,
         "NoSuchClass"},
        {"stale-interface", info("Quarvel", "StaleDatastore"), odd, Stage::interfaceIdentity,
         "TLSearchDatastore/0"},
        {"failing-class", info("Quarvel", "NullDatastore"), odd, Stage::instantiation,
         "NullDatastore"},
        {"throwing-class", info("Quarvel", "ThrowingDatastore"), odd, Stage::instantiation,
         "ThrowingDatastore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is stored as "Quarvel" whatever the Info.plist says, which is why the case that
        // names "Missing" finds no executable.
        std::string bundle = device.makeDirectory(std::string(c.name) + ".searchBundle");
        // A script's text begins with '#' and is written out as contents. front() needs a
        // non-empty string, so an entry may not leave its executable empty.
        if (c.executable.front() == '/')
            fs::copy_file(c.executable, bundle + "/Quarvel");
        else
            device.writeFile(std::string(c.name) + ".searchBundle/Quarvel", c.executable);
        ASSERT_TRUE(foundation::writeDictionaryToFile(c.info, bundle + "/Info.plist"));
        auto loaded = loadSearchBundle(bundle);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().stage, c.stage)
            << bundleLoadStageName(loaded.error().stage) << ": " << loaded.error().reason;
        // The reason must name the key, value or class at fault, so that a message helps beyond
        // the stage alone.
        EXPECT_NE(loaded.error().reason.find(c.reasonHas), std::string::npos)
            << loaded.error().reason;
    }
}

TEST_F(BrokenInputs, APathWithoutABundleIsRefusedAtTheFolderOrItsInfoPlist) {
    // A plain file passes the folder step because something exists at its path; it is refused only
    // when no Info.plist is found beneath it.
    const struct {
        std::string path;
        BundleLoadStage stage;
    } cases[] = {
        {device.path("nothing-here"), BundleLoadStage::bundleFolder},
        {"", BundleLoadStage::bundleFolder},
        {device.makeDirectory("Empty.searchBundle"), BundleLoadStage::infoPlist},
        {device.writeFile("file.searchBundle", "a file"), BundleLoadStage::infoPlist},
    };
    for (const auto& c : cases) {
        auto loaded = loadSearchBundle(c.path);
        ASSERT_FALSE(loaded.has_value()) << c.path;
        EXPECT_EQ(loaded.error().stage, c.stage) << c.path << ": " << loaded.error().reason;
    }
}

TEST_F(BrokenInputs, ALinkedBundleExecutableIsTakenByItsBuildIdAndNeverLoaded) {
    const std::string quarvel = QUARVEL_BUNDLE_DIR "/Quarvel";
    // readelf serves as an independent witness for the build ID that elfBuildId reads by itself.
    ProgramResult notes = runProgram({"/usr/bin/readelf", "--notes", quarvel});
    const size_t at = notes.out.find("Build ID: ");
    ASSERT_NE(at, std::string::npos) << notes.out << notes.err;
    // "Build ID: " is 10 characters long, so the ID starts at at + 10 and ends before the line
    // break. With at = 40 and the break at 90, the length is 90 - 40 - 10 = 40.
    const std::string id = notes.out.substr(at + 10, notes.out.find('\n', at) - at - 10);
    EXPECT_EQ(elfBuildId(quarvel), id);

    // Static, so that the lambda can count without a capture. The value survives a repeated run of
    // the test, so the checks compare with the count taken before each load.
    static int registrations = 0;
    auto registerClasses = [] {
        ++registrations;
        registerQuarvelBundleClasses();
    };
    // An ID of the same length that surely differs, because its first digit does: "0a3f" would
    // give "1111".
    const std::string other(id.size(), id.front() == '0' ? '1' : '0');
    const std::string bytes = readFile(quarvel);
    // Only "another-build" changes the expected ID; the other refusals change the file instead.
    // The first 64 bytes of a 64-bit ELF file are just its header, so "no-build-id" passes as ELF
    // but holds no notes.
    const struct {
        const char* name;
        std::string linkedId;
        std::string executable;
        std::optional<BundleLoadStage> stage;  // none: it loads
        const char* reasonHas;
    } cases[] = {
        {"the-linked-build", id, bytes, std::nullopt, ""},
        {"another-build", other, bytes, BundleLoadStage::linkedBuild, other.c_str()},
        {"a-script", id, "#!/bin/sh\necho hi\n", BundleLoadStage::dynamicLoad,
         "not a 64-bit ELF file"},
        {"empty", id, "", BundleLoadStage::dynamicLoad, "not a 64-bit ELF file"},
        {"no-build-id", id, bytes.substr(0, 64), BundleLoadStage::linkedBuild,
         "it has no GNU build ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = device.makeDirectory(std::string(c.name) + ".searchBundle");
        // The real Info.plist carries each case past the earlier steps, to the check of the
        // executable.
        fs::copy_file(QUARVEL_BUNDLE_DIR "/Info.plist", bundle + "/Info.plist");
        device.writeFile(std::string(c.name) + ".searchBundle/Quarvel", c.executable);
        const int before = registrations;
        const LinkedBundleExecutable linked{c.linkedId, registerClasses};
        auto loaded = loadSearchBundle(bundle, &linked);
        // RTLD_NOLOAD gives a handle only if the file is already in the process, so null proves
        // that the load neither mapped this copy nor left it open.
        EXPECT_EQ(::dlopen((bundle + "/Quarvel").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the executable was loaded";
        if (!c.stage) {
            ASSERT_TRUE(loaded.has_value()) << loaded.error().reason;
            // Accepting the linked build runs the registration exactly once, in place of loading
            // the file.
            EXPECT_EQ(registrations, before + 1);
            auto commits = launchQuery(**loaded, device.path(""));
            ASSERT_TRUE(commits) << commits.error();
            EXPECT_FALSE(commits->sections.empty()) << "the linked class answers";
            continue;
        }
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().stage, *c.stage) << loaded.error().reason;
        EXPECT_NE(loaded.error().reason.find(c.reasonHas), std::string::npos)
            << loaded.error().reason;
        // A refused executable must leave the linked classes unregistered.
        EXPECT_EQ(registrations, before);
    }
}

// The library is the one the refused cases use, which shows that the refusal hangs on the class
// named and not on the library that holds it.
TEST_F(BrokenInputs, ASoundClassBesideBrokenOnesLoadsAndAnswers) {
    std::string bundle = device.makeDirectory("Odd.searchBundle");
    fs::copy_file(ODD_DATASTORES_LIBRARY, bundle + "/Odd");
    foundation::PlistDictionary info;
    info.emplace(kBundleExecutableKey, foundation::PlistValue{std::string("Odd")});
    info.emplace(kBundlePrincipalClassKey, foundation::PlistValue{std::string("OddDatastore")});
    ASSERT_TRUE(foundation::writeDictionaryToFile(info, bundle + "/Info.plist"));
    auto loaded = loadSearchBundle(bundle);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().reason;
    auto commits = launchQuery(**loaded, "hello");
    ASSERT_TRUE(commits.has_value()) << commits.error();
    ASSERT_EQ(commits->sections.size(), 1u);
    EXPECT_EQ(commits->sections[0].results().at(0).title(), "hello");
    // OddDatastore throws for this search string. The exception must come back as an error value
    // and not escape into the host.
    EXPECT_FALSE(launchQuery(**loaded, "throw").has_value());
}

TEST_F(BrokenInputs, OddFileNamesListAndShowExactlyAsTheyAre) {
    // The long name is 250 + 4 = 254 bytes, one short of the usual Linux limit of 255 for a file
    // name. "..." and "..txt" begin with a dot and so count as hidden, but neither is the special
    // "." or "..".
    const std::string names[] = {
        "line\nbreak.txt",
        "quote\"d'.txt",
        "semi;colon.txt",
        "back\\slash.txt",
        "-leading-dash.txt",
        "bad\xff\xfe utf8.txt",
        "$(touch x).txt",
        "`tick`.txt",
        "  two blanks.txt",
        "star*?.txt",
        "tab\there.txt",
        std::string(250, 'n') + ".txt",
        "...",
        "..txt",
        "\xc3\xa9t\xc3\xa9.TXT",
    };
    // Hidden files on, so that the names made of dots are listed too.
    device.writeFile("var/mobile/Library/Preferences/com.orvandel.quarvel.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>kHiddenFiles</key><true/></dict></plist>");
    device.makeDirectory("odd");
    // The index goes into the contents, so a row that showed another file's text would be noticed.
    for (size_t i = 0; i < std::size(names); ++i)
        device.writeFile("odd/" + names[i], "content " + std::to_string(i));
    auto rows = query(device.path("odd"));
    EXPECT_EQ(rows.size(), std::size(names) + 1);
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string& name = names[i];
        const SPSearchResult* row = titled(rows, name);
        ASSERT_TRUE(row) << name;
        // The URL is the plain path with no escaping, which lets it serve unchanged as the next
        // search string.
        EXPECT_EQ(row->url(), device.path("odd/" + name));
        // The length test comes first because size() - 4 would wrap round for a shorter name:
        // "..." has 3 characters and is the one name here that is not text. "..txt" has 5 and ends
        // in ".txt", so it is.
        bool text = name.size() > 4 && (name.substr(name.size() - 4) == ".txt" ||
                                        name.substr(name.size() - 4) == ".TXT");
        auto details = query(std::string(row->url()));
        if (!text) {
            EXPECT_TRUE(details.empty()) << name;
            continue;
        }
        // A text file answers with two rows, and the second holds its name and contents.
        ASSERT_EQ(details.size(), 2u) << name;
        EXPECT_EQ(details[1].title(), name);
        EXPECT_EQ(details[1].summary(), "content " + std::to_string(i)) << name;
    }
    EXPECT_FALSE(fs::exists(device.path("odd/x"))) << "a name is never run";
}

TEST_F(BrokenInputs, ALoopOfSymbolicLinksListsNothingAndShowsAsALink) {
    // Each link points at the other, so following either one never reaches a file and the system
    // gives up with an error.
    device.makeSymlink("loop/a", "b");
    device.makeSymlink("loop/b", "a");
    EXPECT_TRUE(query(device.path("loop/a")).empty());
    auto rows = query(device.path("loop"));
    // The leading row and both links: the folder itself lists normally, as its entries are shown
    // without being followed.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[1].subtitle().find("Symbolic Link"), std::string::npos);
    // A path ending in .txt still gives its two rows although nothing can be reached through the
    // loop.
    EXPECT_TRUE(query(device.path("loop/a/x.txt")).size() == 2u);
}

TEST_F(BrokenInputs, LongEmptyAndBinarySearchStringsAnswerWithoutHarm) {
    EXPECT_TRUE(query(std::string(10000, 'a')).empty());
    EXPECT_TRUE(query(std::string(10000, '/')).empty()) << "too long a path names nothing";
    // 1 + 9995 + 4 makes 10000 characters, well past what Linux takes as a path. The ending still
    // brings the two text rows, but with no summary, since nothing could be read.
    auto longText = query("/" + std::string(9995, 'b') + ".txt");
    ASSERT_EQ(longText.size(), 2u);
    EXPECT_FALSE(longText[1].summary());
    EXPECT_TRUE(query("").empty());

    // The fixed seed makes the same strings on each run, so a failure can be repeated.
    std::mt19937 random(1806);
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 1 to 300 and bytes from 1 to 255, which leaves out the zero byte but
        // includes slashes, control characters and broken UTF-8.
        std::string mess(1 + random() % 300, ' ');
        for (char& c : mess) c = static_cast<char>(1 + random() % 255);
        // The rows are dropped, yet query() still demands that each string ends in one commit and
        // no error.
        query(mess);  // any answer will do, as long as the datastore lives on
    }
    EXPECT_TRUE(query(device.root()).size() >= 1) << "the datastore still answers";
}

TEST_F(BrokenInputs, ADirectoryThatCannotBeReadGivesNoRows) {
    // Permission bits do not stop root, so the checks below would fail for the wrong reason.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    std::string locked = device.makeDirectory("locked");
    device.writeFile("locked/x.txt");
    // Mode 0 takes away listing and passage alike, so the file inside has to be written first.
    chmod(locked.c_str(), 0);
    EXPECT_TRUE(query(locked).empty());
    auto details = query(locked + "/x.txt");
    // As with other unreadable text paths, the two rows come from the name, and only the summary
    // is absent.
    ASSERT_EQ(details.size(), 2u);
    EXPECT_FALSE(details[1].summary());
}
