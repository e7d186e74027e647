/*
 * Queries the datastore with file names and paths and checks the rows that answer for text files.
 * Tests put files on the fixture's device, pass a path to query and read row 0 as the way back to
 * the parent folder and row 1 as the file's content. The name alone decides whether there are rows
 * at all; the bytes on disk decide only whether row 1 has a summary.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <optional>

#include "tests/searchbundle/datastore_fixture.h"

using FileDetails = DatastoreTest;

TEST_F(FileDetails, ATextFileGivesABackRowAndAContentRow) {
    std::string path = device.writeFile("var/mobile/My Files/notes.txt", "line 1\nline 2\n");
    auto rows = query(path);
    ASSERT_EQ(rows.size(), 2u);

    EXPECT_EQ(rows[0].title(), "< Back");
    EXPECT_EQ(rows[0].subtitle(), "Go back to " + device.path("var/mobile/My Files"));
    EXPECT_EQ(rows[0].url(), device.path("var/mobile/My Files"));
    // A fixed number, the same for back rows of other queries; the icon tests ask for the back
    // image by it.
    EXPECT_EQ(rows[0].identifier, 1806u);
    // No summary at all, which is not the same as the empty text that an empty file gives.
    EXPECT_FALSE(rows[0].summary());
    EXPECT_EQ(registeredIcon(rows[0]), mirabinBackPath());

    EXPECT_EQ(rows[1].title(), "notes.txt");
    EXPECT_EQ(rows[1].subtitle(), "File Content:");
    EXPECT_EQ(rows[1].url(), path);
    EXPECT_EQ(rows[1].numberOfSummaryLines, 10);
    EXPECT_EQ(rows[1].summary(), "line 1\nline 2\n");
    EXPECT_EQ(registeredIcon(rows[1]), iconPath("text"));
}

TEST_F(FileDetails, OnlyTextTypesInAnyLetterCaseShowContent) {
    // Several extensions share one icon: plist, sh, php, xml and strings all use text, and .mm
    // uses m. The capitals in a.HTM and a.TXT must not matter.
    const std::pair<const char*, const char*> shown[] = {
        {"a.html", "html"}, {"a.HTM", "html"}, {"a.TXT", "text"},     {"a.plist", "text"},
        {"a.sh", "text"},   {"a.php", "text"}, {"a.css", "css"},      {"a.js", "js"},
        {"a.c", "c"},       {"a.cpp", "cpp"},  {"a.mm", "m"},         {"a.h", "h"},
        {"a.log", "log"},   {"a.xml", "text"}, {"a.strings", "text"},
    };
    for (const auto& [name, type] : shown) {
        auto rows = query(device.writeFile(name, "x"));
        ASSERT_EQ(rows.size(), 2u) << name;
        EXPECT_EQ(rows[1].summary(), "x") << name;
        EXPECT_EQ(registeredIcon(rows[1]), iconPath(type)) << name;
    }
    // A name outside the list gives no rows, not even the back row. Makefile has no extension, and
    // a.json and a.md are refused although they would hold text.
    for (const char* name :
         {"a.rtf", "a.conf", "a.java", "a.png", "a.pdf", "a.zip", "Makefile", "a.json", "a.md"})
        EXPECT_TRUE(query(device.writeFile(name, "x")).empty()) << name;
}

TEST_F(FileDetails, AFileThatCannotBeShownStillGivesBothRowsWithoutSummary) {
    // In UTF-8 the byte e9 opens a three-byte character, but a space follows it, so the file is
    // not valid UTF-8.
    device.writeFile("bad.txt", "caf\xe9 latin-1");
    std::string fifo = device.path("pipe.log");
    // The .log extension passes the name test, so both rows are due although the path is no
    // regular file.
    mkfifo(fifo.c_str(), 0644);
    device.makeDirectory("var");
    std::string binaryPlist = device.path("prefs.plist");
    foundation::PlistDictionary dict;
    dict.emplace("k", foundation::PlistValue{true});
    // The .plist extension counts as text, so only the content can tell that this file has nothing
    // to show.
    foundation::writeDictionaryToFile(dict, binaryPlist, true);

    // missing.txt is never written: the rows come from the path and do not need the file to exist.
    for (const std::string& path :
         {device.path("missing.txt"), device.path("bad.txt"), fifo, binaryPlist}) {
        auto rows = query(path);  // a FIFO without a writer must not block the query
        ASSERT_EQ(rows.size(), 2u) << path;
        EXPECT_FALSE(rows[1].summary()) << path;
        EXPECT_EQ(rows[1].numberOfSummaryLines, 10) << path;
    }
}

TEST_F(FileDetails, AnEmptyFileShowsAnEmptySummary) {
    auto rows = query(device.writeFile("empty.txt"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].summary(), "");
}

TEST_F(FileDetails, ContentStopsAtOneMebibyteOnAWholeCharacterOfAFileThatIsUTF8Throughout) {
    // With start at 1048575 bytes, the c3 of the first case is the last byte within the limit and
    // its a9 the first one past it. Cutting at the limit would leave half a character, so the
    // summary ends one byte earlier. In the split case 65535 bytes come first, so the 64 KiB
    // boundary falls after the first of the three bytes of the last character.
    const size_t limit = 1u << 20;
    const std::string start = std::string(limit - 1, 'a');
    const struct {
        const char* name;
        std::string content;
        // No value means the file is refused whole. Bytes past the limit are never displayed but
        // still count when the file is judged.
        std::optional<std::string> summary;
    } cases[] = {
        // "é" takes two bytes and straddles the limit.
        {"straddles.txt", start + "\xc3\xa9tail", start},
        {"exact.txt", std::string(limit, 'b'), std::string(limit, 'b')},
        // Bad bytes far past the limit, or a character cut off by the file's end.
        {"bad-late.txt", start + "\xc3\xa9" + std::string(3 * limit, 'c') + "\xff", std::nullopt},
        {"cut-at-end.txt", start + std::string(limit, 'd') + "\xe6\x97", std::nullopt},
        // A character split across two of the blocks the file is read in.
        {"split.txt", std::string((64u << 10) - 1, 'e') + "\xe6\x97\xa5",
         std::string((64u << 10) - 1, 'e') + "\xe6\x97\xa5"},
    };
    for (const auto& c : cases) {
        auto rows = query(device.writeFile(c.name, c.content));
        ASSERT_EQ(rows.size(), 2u) << c.name;
        const std::optional<std::string_view> summary = rows[1].summary();
        // Compared whole, told by size: a mebibyte of text in a message helps nobody.
        EXPECT_TRUE(summary == c.summary)
            << c.name << ": " << (summary ? std::to_string(summary->size()) : "no") << " bytes";
    }
}

TEST_F(FileDetails, AWordThatIsAnExtensionGivesRowsWithAnEmptyParent) {
    for (const char* word : {"log", "txt", "c", "h", "m"}) {
        // Without a slash or a dot the whole word is taken as the extension. There is no parent
        // folder to name, so the subtitle ends after "to " and the URL is empty.
        auto rows = query(word);
        ASSERT_EQ(rows.size(), 2u) << word;
        EXPECT_EQ(rows[0].subtitle(), "Go back to ");
        EXPECT_EQ(rows[0].url(), "");
        EXPECT_EQ(rows[1].title(), word);
        EXPECT_EQ(rows[1].url(), word);
    }
}

TEST_F(FileDetails, AFileUnderTheRootGoesBackToTheRoot) {
    // The parent of a path directly under the root is "/" and must not come out empty, as it does
    // for a bare word.
    auto rows = query("/no-such-file-here.txt");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].subtitle(), "Go back to /");
    EXPECT_EQ(rows[0].url(), "/");
}

TEST_F(FileDetails, ADotInAFolderNameDoesNotMakeAFileText) {
    // Looking for the last dot in the whole path would find "d/readme" here. The extension has to
    // come from the last path component, which has none.
    device.writeFile("foo.d/readme", "text");
    EXPECT_TRUE(query(device.path("foo.d/readme")).empty());
    device.writeFile("notes.txt.d/readme", "text");
    EXPECT_TRUE(query(device.path("notes.txt.d/readme")).empty());
}
