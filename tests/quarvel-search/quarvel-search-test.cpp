// quarvel-search as a script or a black-box test uses it: a child process and its output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/foundation/icu_library.h"

#include "tests/support/device_root_fixture.h"
#include "tests/support/json.h"
#include "tests/support/png.h"
#include "tests/support/run_program.h"
#include "tests/support/working_directory.h"

namespace {

// Splits at line breaks, which are dropped. A break at the very end adds no empty element:
// "a\nb\n" gives "a" and "b", while the gap in "a\n\nb" gives an empty line of its own.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line without a break still counts: it runs to the end of the text, and start then
        // lands one past the size, which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace

class QuarvelSearch : public DeviceRootTest {
  protected:
    // The three images differ in size, so a row's icon width and height tell which file it came
    // from: 64x64 for the back row, 60x58 for a folder, 58x61 for a text file.
    void SetUp() override {
        device.writeFile("Library/Application Support/Quarvel/images/Back.png", makePNG(64, 64));
        device.writeFile("Library/Application Support/Quarvel/images/folder.png", makePNG(60, 58));
        device.writeFile("Library/Application Support/Quarvel/images/text.png", makePNG(58, 61));
    }

    ProgramResult run(std::vector<std::string> args) {
        // The arguments are a copy of the caller's, so putting the program's path in front changes
        // nothing outside.
        args.insert(args.begin(), QUARVEL_SEARCH_CLI);
        return runProgram(args);
    }

    // The JSON lines of a successful run, one per query.
    std::vector<Json> runJson(std::vector<std::string> args) {
        ProgramResult result = run(std::move(args));
        // An ASSERT cannot stand in a function that returns a value, so a failed run carries on
        // from here. Callers check the number of queries before they index into the result.
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::vector<Json> out;
        for (const auto& line : lines(result.out)) {
            std::string error;
            auto json = parseJson(line, &error);
            EXPECT_TRUE(json) << error << "\n" << line;
            // A line that does not parse is left out, so the caller's count comes up short and no
            // empty value is dereferenced.
            if (json) out.push_back(*json);
        }
        return out;
    }
};

TEST_F(QuarvelSearch, PrintsOneJsonLinePerQueryInOrder) {
    std::string dir = device.makeDirectory("var/mobile/Media");
    std::string file = device.writeFile("var/mobile/Media/notes.txt", "hello\n");
    // The last query is the first with a slash added. Each query must come back exactly as it was
    // typed, not in a tidied form.
    auto queries = runJson({"--json", dir, file, "nothing", dir + "/"});
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(queries[0]["query"].str(), dir);
    EXPECT_EQ(queries[1]["query"].str(), file);
    EXPECT_EQ(queries[2]["query"].str(), "nothing");
    EXPECT_EQ(queries[3]["query"].str(), dir + "/");
    // The directory holds one file, so its rows are the way back and that file. The file's own
    // query has two rows as well, the second carrying the file's text as its summary.
    EXPECT_EQ(queries[0]["rows"].array().size(), 2u);
    EXPECT_EQ(queries[1]["rows"].array().size(), 2u);
    EXPECT_TRUE(queries[2]["rows"].array().empty());
    EXPECT_EQ(queries[1]["rows"][1]["summary"].str(), "hello\n");
}

TEST_F(QuarvelSearch, RowsHoldEveryMemberWithItsJsonType) {
    std::string dir = device.makeDirectory("d");
    device.makeDirectory("d/sub");
    device.writeFile("d/song.mp3");  // no image for its type
    auto queries = runJson({"--json", dir});
    ASSERT_EQ(queries.size(), 1u);
    const auto& rows = queries[0]["rows"].array();
    // The back row comes first. The two entries may follow in either order, so the loop below goes
    // by title and not by position.
    ASSERT_EQ(rows.size(), 3u);

    const Json& back = rows[0];
    EXPECT_EQ(back["title"].str(), "< Back");
    // The directory lies directly under the device root, so the root is the place to go back to.
    EXPECT_EQ(back["subtitle"].str(), "Go back to " + device.root());
    EXPECT_EQ(back["url"].str(), device.root());
    EXPECT_EQ(back["identifier"].num(), 1806);
    EXPECT_TRUE(back["hasFlags"].boolean());
    EXPECT_EQ(back["flags"].num(), 64);
    // The back row omits these two members altogether, whereas the entry rows below must have
    // both.
    EXPECT_FALSE(back.has("numberOfSummaryLines"));
    EXPECT_FALSE(back.has("summary"));
    // The byte count is that of the PNG file as it was written in SetUp.
    EXPECT_EQ(back["icon"]["bytes"].num(), makePNG(64, 64).size());
    EXPECT_EQ(back["icon"]["width"].num(), 64);
    EXPECT_EQ(back["icon"]["height"].num(), 64);

    for (size_t i = 1; i < rows.size(); ++i) {
        const Json& row = rows[i];
        EXPECT_EQ(row["numberOfSummaryLines"].num(), 3);
        EXPECT_NE(row["summary"].str().find("File Posix Permissions: "), std::string::npos);
        EXPECT_GE(row["identifier"].num(), 0);
        // The bound is 2^31 - 1 and is itself excluded, so an identifier fits a signed 32-bit
        // integer.
        EXPECT_LT(row["identifier"].num(), 2147483647.0);
        if (row["title"].str() == "sub") {
            EXPECT_EQ(row["icon"]["width"].num(), 60);
            EXPECT_EQ(row["icon"]["height"].num(), 58);
        } else {
            EXPECT_TRUE(row["icon"].isNull()) << "no image file for the mp3 type";
        }
    }

    // The same directory without icons: here the back row and the folder, which had images above,
    // must answer null too. Using at(0) throws if the run printed no usable line.
    auto withoutIcons = runJson({"--json", "--no-icons", dir});
    for (const auto& row : withoutIcons.at(0)["rows"].array()) EXPECT_TRUE(row["icon"].isNull());
}

TEST_F(QuarvelSearch, ImageLibrariesAreLoadedOnlyWhenAnIconNeedsThem) {
    std::string dir = device.makeDirectory("d");
    device.writeFile("d/notes.txt", "hello\n");
    // The dynamic loader names every library it opens.
    auto run = [&](bool icons = true) {
        std::vector<std::string> args = {QUARVEL_SEARCH_CLI, "--json", dir};
        if (!icons) args.insert(args.begin() + 1, "--no-icons");
        return runProgram(args, {"LD_DEBUG=files"});
    };

    ProgramResult noIcons = run(false);
    ASSERT_EQ(noIcons.exitStatus, 0) << noIcons.err;
    EXPECT_EQ(noIcons.err.find("libz.so"), std::string::npos)
        << "a listing without icons checks no PNG";

    ProgramResult pngIcons = run();
    ASSERT_EQ(pngIcons.exitStatus, 0) << pngIcons.err;
    EXPECT_NE(pngIcons.out.find("\"width\": 58"), std::string::npos) << "the PNG icon is answered";
    EXPECT_NE(pngIcons.err.find("libz.so"), std::string::npos) << "the PNG is checked";
    EXPECT_EQ(pngIcons.err.find("libgdk_pixbuf"), std::string::npos)
        << "a listing whose icons are all PNG opens no image decoder";

    // A one-pixel GIF standing where the text icon's PNG was.
    const std::string gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00"
        "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;",
        43);
    device.writeFile("Library/Application Support/Quarvel/images/text.png", gif);
    ProgramResult gifIcon = run();
    ASSERT_EQ(gifIcon.exitStatus, 0) << gifIcon.err;
    EXPECT_NE(gifIcon.err.find("libgdk_pixbuf"), std::string::npos);
    EXPECT_NE(gifIcon.out.find("\"width\": 1, \"height\": 1"), std::string::npos)
        << "the GIF is answered as a PNG of its size:\n"
        << gifIcon.out;
}

TEST_F(QuarvelSearch, ICUIsOpenedOnlyWhenADateNeedsItsWordsOrZone) {
    const std::string empty = device.makeDirectory("empty");
    const std::string dir = device.makeDirectory("d");
    const std::string file = device.writeFile("d/notes.txt", "hello\n");
    const timespec modified[2] = {{1607180640, 0}, {1607180640, 0}};  // Dec 05, 2020 15:04 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), modified, 0), 0);
    const struct {
        const char* folder;
        const char* zone;
        const char* lang;
        bool opensICU;
        const char* modifiedText;  // as the row shows it; null for an empty folder
    } cases[] = {
        {"empty", "Asia/Kolkata", "de_DE.UTF-8", false, nullptr},
        {"d", "UTC", "C.UTF-8", false, "Dec 05, 2020 15:04"},
        {"d", "Etc/UTC", "en_US.UTF-8", false, "Dec 05, 2020 15:04"},
        {"d", "UTC", "de_DE.UTF-8", true, "Dez. 05, 2020 15:04"},
        {"d", "Asia/Kolkata", "C.UTF-8", true, "Dec 05, 2020 20:34"},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.folder) + " TZ=" + c.zone + " LANG=" + c.lang;
        // The dynamic loader names every library it opens.
        ProgramResult result = runProgram({QUARVEL_SEARCH_CLI, "--json", "--no-icons",
                                           c.folder == std::string("d") ? dir : empty},
                                          {"LD_DEBUG=files", "TZ=" + std::string(c.zone),
                                           "LANG=" + std::string(c.lang), "LC_ALL=", "LC_TIME="});
        ASSERT_EQ(result.exitStatus, 0) << label << "\n" << result.err;
        EXPECT_EQ(result.err.find("libicu") != std::string::npos, c.opensICU) << label;
        if (c.modifiedText) {
            EXPECT_NE(result.out.find(std::string("Last Modified: ") + c.modifiedText),
                      std::string::npos)
                << label << "\n"
                << result.out;
        }
    }
}

TEST_F(QuarvelSearch, WithoutICUDatesAreEmptyAndTheReasonIsTold) {
    const std::string dir = device.makeDirectory("d");
    device.writeFile("d/notes.txt", "hello\n");
    // Where the dynamic loader looks first, a file by ICU's name that is not ICU.
    const struct {
        const char* what;
        std::string contents;
        const char* reason;
    } cases[] = {
        {"no library", "not a library", "cannot open "},
        {"another library", "", "has no function uloc_canonicalize"},
    };
    for (const auto& c : cases) {
        const std::string libraries = device.makeDirectory(std::string("lib-") + c.what);
        const std::string fake = libraries + "/" + foundation::icuLibraryName();
        if (c.contents.empty()) {
            std::filesystem::copy_file(ODD_DATASTORES_LIBRARY, fake);
        } else {
            std::ofstream(fake) << c.contents;
        }
        ProgramResult result = runProgram(
            {QUARVEL_SEARCH_CLI, "--json", "--no-icons", dir},
            {"LD_LIBRARY_PATH=" + libraries, "TZ=UTC", "LANG=de_DE.UTF-8", "LC_ALL=", "LC_TIME="});
        EXPECT_EQ(result.exitStatus, 0) << c.what << "\n" << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.what << "\n" << result.err;
        EXPECT_NE(result.err.find("dates are written empty"), std::string::npos) << result.err;
        EXPECT_NE(result.out.find("Created: \\nLast Modified: \\nFile Posix Permissions: "),
                  std::string::npos)
            << c.what << "\n"
            << result.out;
    }
}

TEST_F(QuarvelSearch, NamesThatAreNotUTF8OrHoldControlCharactersStayValidJson) {
    // A file name may hold any byte but a slash and a zero. Among these are bytes that are never
    // valid UTF-8, a three-byte sequence cut after two bytes, control characters, and characters
    // that JSON itself must escape.
    const std::string names[] = {
        "bad\xff\xfe.txt",      "line\nbreak",     "quote\"back\\slash",
        "tab\tand\x01\x1f\x7f", "sep\xe2\x80\xa8", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
        "half\xe6\x97",         "-dash",
    };
    std::string dir = device.makeDirectory("odd");
    for (const auto& name : names) device.writeFile("odd/" + name, "x");
    // The second query is itself a name that is not UTF-8, so the bytes must survive as an
    // argument and not just as a directory entry.
    ProgramResult result = run({"--json", dir, dir + "/bad\xff\xfe.txt"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("bad\\udcff\\udcfe.txt"), std::string::npos);
    auto queries = lines(result.out);
    ASSERT_EQ(queries.size(), 2u) << "a name with a line break stays on its query's line";
    auto listing = parseJson(queries[0]);
    ASSERT_TRUE(listing);
    std::set<std::string> titles;
    for (const auto& row : (*listing)["rows"].array()) titles.insert(row["title"].str());
    // Parsing must turn the escapes back into the very bytes of the name. A set is enough, since
    // the order of the listing is not what is tested here.
    for (const auto& name : names) EXPECT_EQ(titles.count(name), 1u) << name;
    auto details = parseJson(queries[1]);
    ASSERT_TRUE(details);
    EXPECT_EQ((*details)["query"].str(), dir + "/bad\xff\xfe.txt");
    EXPECT_EQ((*details)["rows"][1]["summary"].str(), "x");
}

// Status 2 stands for a wrong command line or a bundle that cannot be loaded. A path that does not
// exist is no error: it is answered with no rows and status 0. After "--", and for a lone "-", an
// argument is a query even though it begins with a dash.
TEST_F(QuarvelSearch, ExitStatusTellsUsageAndBundleErrorsApart) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* stdoutHas;
        const char* stderrHas;
    } cases[] = {
        {{}, 2, "", "no PATH"},
        {{"--json"}, 2, "", "no PATH"},
        {{"--bogus", "/"}, 2, "", "unknown option --bogus"},
        {{"--bundle"}, 2, "", "--bundle"},
        {{"--bundle", "/no/such/Quarvel.searchBundle", "/"}, 2, "", "cannot load"},
        {{"--help"}, 0, "surrogateescape", ""},
        {{"/no/such/path"}, 0, "(0 rows)", ""},
        {{"--json", "--", "-dash.txt"}, 0, "\"query\": \"-dash.txt\"", ""},
        {{"--json", "-"}, 0, "\"query\": \"-\"", ""},
    };
    for (const auto& c : cases) {
        ProgramResult result = run(c.args);
        // The first case has no arguments, so there is no first one to use as a label.
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.exitStatus, c.status) << label << "\n" << result.err;
        EXPECT_NE(result.out.find(c.stdoutHas), std::string::npos) << label << "\n" << result.out;
        EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << label << "\n" << result.err;
    }
}

TEST_F(QuarvelSearch, OutputThatCannotBeWrittenIsToldOnStandardError) {
    std::string dir = device.makeDirectory("d");
    // The first option gives JSON, the second leaves the table format, so both ways of writing are
    // tried.
    for (const char* format : {"--json", "--no-icons"}) {
        // A shell only to point standard output at a full device.
        ProgramResult result = runProgram(
            {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", QUARVEL_SEARCH_CLI, format, dir});
        // The shell takes the first argument after its script as $0 and the others as "$@".
        // Because exec puts the program in the shell's place, this status is the program's own.
        EXPECT_EQ(result.exitStatus, 1) << format;
        EXPECT_NE(result.err.find("cannot write the rows to standard output: No space left"),
                  std::string::npos)
            << format << "\n"
            << result.err;
    }
}

TEST_F(QuarvelSearch, AQueryWhoseDatastoreThrowsIsReportedAndTheOthersStillRun) {
    const std::string bundle = device.makeDirectory("Odd.searchBundle");
    // The library's file name must be the one that CFBundleExecutable gives in the property list
    // below.
    std::filesystem::copy_file(ODD_DATASTORES_LIBRARY, bundle + "/Odd");
    device.writeFile("Odd.searchBundle/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>CFBundleExecutable</key><string>Odd</string>"
                     "<key>NSPrincipalClass</key><string>OddDatastore</string></dict></plist>");
    // The failing query stands in the middle, so one query before it and one after it show that
    // the run goes on.
    ProgramResult result = run({"--bundle", bundle, "--json", "first", "throw", "last"});
    // One failed query is enough for status 1, although the two others were answered.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("the query of throw failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the odd datastore gave up"), std::string::npos) << result.err;
    std::vector<std::string> titles;
    for (const auto& line : lines(result.out)) {
        auto json = parseJson(line);
        ASSERT_TRUE(json) << line;
        for (const Json& row : (*json)["rows"].array()) titles.push_back(row["title"].str());
        // A line for the failed query is allowed but not demanded; if there is one, it must hold
        // no rows.
        if ((*json)["query"].str() == "throw") {
            EXPECT_TRUE((*json)["rows"].array().empty());
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"first", "last"}));
}

// A copy of the built bundle whose executable is of another build: the same code, one byte of
// its GNU build ID changed.
std::string bundleOfAnotherBuild(TempTree& device) {
    const std::string bundle = device.makeDirectory("Other.searchBundle");
    std::filesystem::copy_file(QUARVEL_BUNDLE_DIR "/Info.plist", bundle + "/Info.plist");
    std::ifstream in(QUARVEL_BUNDLE_DIR "/Quarvel", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProgramResult notes =
        runProgram({"/usr/bin/readelf", "--notes", QUARVEL_BUNDLE_DIR "/Quarvel"});
    const size_t at = notes.out.find("Build ID: ");
    EXPECT_NE(at, std::string::npos) << notes.out << notes.err;
    std::string id;
    for (size_t i = at + 10; i + 1 < notes.out.size() && std::isxdigit(notes.out[i]); i += 2)
        id += static_cast<char>(std::stoi(notes.out.substr(i, 2), nullptr, 16));
    const size_t idAt = bytes.find(id);
    EXPECT_TRUE(!id.empty() && idAt != std::string::npos);
    if (idAt != std::string::npos) bytes[idAt] = static_cast<char>(bytes[idAt] ^ 0xff);
    std::ofstream(bundle + "/Quarvel", std::ios::binary) << bytes;
    ::chmod((bundle + "/Quarvel").c_str(), 0755);
    return bundle;
}

TEST_F(QuarvelSearch, TheCLICarriesItsBundleAndLoadsABundleOfAnotherBuildThroughTheLoadingHost) {
    const std::string dir = device.makeDirectory("d");
    device.writeFile("d/notes.txt", "hello\n");
    const std::string other = bundleOfAnotherBuild(device);
    const struct {
        const char* label;
        std::string bundle;
        bool loadsTheBundle;  // the dynamic loader opens its executable
    } cases[] = {
        {"the bundle it was built with", QUARVEL_BUNDLE_DIR, false},
        {"a bundle of another build", other, true},
    };
    for (const auto& c : cases) {
        // The dynamic loader names every library it opens.
        ProgramResult result =
            runProgram({QUARVEL_SEARCH_CLI, "--json", "--no-icons", "--bundle", c.bundle, dir},
                       {"LD_DEBUG=files"});
        ASSERT_EQ(result.exitStatus, 0) << c.label << "\n" << result.err;
        EXPECT_NE(result.out.find("\"title\": \"notes.txt\""), std::string::npos) << c.label << "\n"
                                                                                  << result.out;
        EXPECT_EQ(result.err.find(c.bundle + "/Quarvel") != std::string::npos, c.loadsTheBundle)
            << c.label;
        EXPECT_EQ(result.err.find("libQVSearch.so") != std::string::npos, c.loadsTheBundle)
            << c.label;
#ifndef __SANITIZE_ADDRESS__  // the sanitized build keeps the shared C++ runtime
        EXPECT_EQ(result.err.find("libstdc++.so") != std::string::npos, c.loadsTheBundle)
            << c.label;
#endif
    }
}

TEST_F(QuarvelSearch, ABundleExecutableThatIsNoLibraryIsRefusedWithoutStartingTheLoadingHost) {
    const std::string bundle = device.makeDirectory("Script.searchBundle");
    std::filesystem::copy_file(QUARVEL_BUNDLE_DIR "/Info.plist", bundle + "/Info.plist");
    device.writeFile("Script.searchBundle/Quarvel", "#!/bin/sh\necho hi\n");
    ProgramResult result =
        runProgram({QUARVEL_SEARCH_CLI, "--bundle", bundle, "/"}, {"LD_DEBUG=files"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("cannot load the search bundle " + bundle), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("not a 64-bit ELF file"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("quarvel-search-host"), std::string::npos) << result.err;
}

TEST_F(QuarvelSearch, ARelativeDeviceRootNamesTheSameDeviceAsItsAbsoluteForm) {
    // With this preference on, an application's directory is listed by its display name, with the
    // directory's own name as the subtitle.
    device.writeFile("var/mobile/Library/Preferences/com.orvandel.quarvel.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>kGetApplicationNames</key><true/></dict></plist>");
    device.writeFile("var/mobile/Applications/1111-AAAA/Notes.app/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>CFBundleDisplayName</key><string>Notes</string></dict></plist>");
    const std::filesystem::path root(device.root());
    // The relative roots below are meant from the root's parent directory, so this object has to
    // live until the end of the test.
    WorkingDirectory parent(root.parent_path().string());
    // For a root of /tmp/dev these are "dev" and "./dev".
    for (const std::string& relative :
         {root.filename().string(), "./" + root.filename().string()}) {
        ProgramResult result =
            runProgram({QUARVEL_SEARCH_CLI, "--json", device.path("var/mobile/Applications")},
                       {"QUARVEL_ROOT=" + relative});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        auto json = parseJson(lines(result.out).at(0));
        ASSERT_TRUE(json) << result.out;
        const auto& rows = (*json)["rows"].array();
        ASSERT_EQ(rows.size(), 2u) << relative;
        // The queried path is absolute while the root is relative. The images and the
        // application's name are found only if both are understood as the same device.
        EXPECT_EQ(rows[0]["icon"]["width"].num(), 64) << relative << ": the back row's image";
        EXPECT_EQ(rows[1]["title"].str(), "Notes") << relative;
        EXPECT_EQ(rows[1]["subtitle"].str(), "1111-AAAA") << relative;
        EXPECT_EQ(rows[1]["icon"]["width"].num(), 60) << relative << ": the folder image";
    }
}

TEST_F(QuarvelSearch, ABundleUnderTheDeviceRootIsTheOneLoaded) {
    // A broken property list serves as a marker: the run can fail on it only if the bundle under
    // the device root was the one picked.
    device.writeFile("Library/SearchLoader/SearchBundles/Quarvel.searchBundle/Info.plist",
                     "not a property list");
    ProgramResult result = run({"/"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("Info.plist"), std::string::npos) << result.err;
}

TEST_F(QuarvelSearch, TheTableShowsNamesWithoutDisturbingTheTerminal) {
    std::string dir = device.makeDirectory("t");
    device.writeFile("t/line\nbreak.txt");
    device.writeFile("t/esc\x1b[31mred.txt");
    device.writeFile("t/bad\xff.txt");
    ProgramResult result = run({dir});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Four rows are the way back and the three files.
    EXPECT_NE(result.out.find("Query: " + dir + " (4 rows)"), std::string::npos) << result.out;
    // The table shows a line break as a backslash and an n, and other awkward bytes as \x and two
    // hex digits, so a row stays on its line.
    EXPECT_NE(result.out.find("line\\nbreak.txt"), std::string::npos);
    EXPECT_NE(result.out.find("esc\\x1b[31mred.txt"), std::string::npos);
    EXPECT_NE(result.out.find("bad\\xff.txt"), std::string::npos);
    // No raw escape byte may reach the output, or the terminal would obey the colour sequence in
    // the second file's name.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}
