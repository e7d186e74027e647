/*
 * Checks how a file name is turned into a type name: which extensions are known, which part of a
 * name counts as the extension, and that the answer is a lasting string and not a copy. "empty" is
 * the answer for unknown extensions, but also for some that the table lists, such as "psd".
 */
#include "shared/file_type.h"

#include <gtest/gtest.h>

#include <set>

TEST(FileType, EveryExtensionOfTheTableGivesItsTypeName) {
    const std::pair<const char*, const char*> table[] = {
        {"png", "png"},
        {"jpg", "jpeg"},
        {"gif", "gif"},
        {"bmp", "bmp"},
        {"psd", "empty"},
        {"svg", "empty"},
        {"mp3", "mp3"},
        {"wav", "wav"},
        {"caf", "sound"},
        {"wma", "sound"},
        {"mid", "sound"},
        {"aac", "aac"},
        {"m4a", "sound"},
        {"m4r", "sound"},
        {"mp4", "video"},
        {"mov", "video"},
        {"avi", "video"},
        {"flv", "video"},
        {"pdf", "pdf"},
        {"xls", "spreadsheet_win"},
        {"xlsx", "spreadsheet_win"},
        {"doc", "doc"},
        {"docx", "doc"},
        {"ppt", "ppt"},
        {"pptx", "ppt"},
        {"html", "html"},
        {"htm", "html"},
        {"txt", "text"},
        {"rtf", "rtf"},
        {"css", "css"},
        {"js", "js"},
        {"c", "c"},
        {"cpp", "cpp"},
        {"m", "m"},
        {"mm", "m"},
        {"h", "h"},
        {"xml", "text"},
        {"plist", "text"},
        {"strings", "text"},
        {"sh", "text"},
        {"log", "log"},
        {"conf", "configt"},
        {"php", "text"},
        {"tar", "tar"},
        {"gz", "compressed"},
        {"tgz", "tgz"},
        {"bz2", "bz2"},
        {"tbz", "tbz2"},
        {"deb", "compressed"},
        {"zip", "zip"},
        {"xar", "compressed"},
        {"7z", "compressed"},
        {"lzma", "compressed"},
        {"rar", "compressed"},
        {"ipa", "compressed"},
        {"db", "sqlite3"},
        {"sqlitedb", "sqlite3"},
        {"sqlite", "sqlite3"},
        {"itdb", "sqlite3"},
        {"sql", "sqlite3"},
        {"o", "empty"},
        {"dylib", "empty"},
        {"java", "java"},
        {"tiff", "tiff"},
    };
    std::set<std::string> names;
    for (const auto& [extension, type] : table) {
        EXPECT_EQ(fileTypeForName(std::string("file.") + extension), type) << extension;
        names.insert(type);
    }
    // The names gathered from the rows must be exactly those the library lists, so a new type
    // needs a row above. The sets hide repeated names. As begin() and end() come from separate
    // calls, allFileTypeNames must return the same container each time.
    EXPECT_EQ(std::set<std::string>(allFileTypeNames().begin(), allFileTypeNames().end()), names);
}

TEST(FileType, NamesClassifyByTheTextAfterTheirLastDotInAnyLetterCase) {
    // A name without a dot is taken whole as the extension, so "c" is a C source while "Makefile"
    // is unknown. "archive.tar.gz" counts as "gz" and not "tar". The extensions "jpeg" and "tbz2"
    // stay unknown although types of those names exist: the table has "jpg" and "tbz" for them.
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_0001.JPG", "jpeg"},
        {"notes.TxT", "text"},
        {"archive.tar.gz", "compressed"},
        {"archive.tar", "tar"},
        {"c", "c"},
        {"h", "h"},
        {"m", "m"},
        {"log", "log"},
        {"sh", "text"},
        {"Makefile", "empty"},
        {".h", "h"},
        {".profile", "empty"},
        {"name.", "empty"},
        {"", "empty"},
        {"/var/foo.d/readme", "empty"},
        {"/var/mobile/notes.txt", "text"},
        {"photo.jpeg", "empty"},
        {"photo.tif", "empty"},
        {"archive.tbz2", "empty"},
        {"photo.tiff", "tiff"},
        {"archive.tbz", "tbz2"},
        {"settings.conf", "configt"},
        {"bad\xff.txt", "text"},
        {"bad.tx\xff", "empty"},
        {"R\xc3\xa9sum\xc3\xa9.TXT", "text"},
        {"unit.\xe2\x84\xaa", "empty"},  // KELVIN SIGN lower-cases to "k", still no extension
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(fileTypeForName(name), type) << name;
    // A null name is allowed and counts as unknown.
    EXPECT_EQ(fileTypeForName(nullptr), "empty");
}

TEST(FileType, AnswersTheSameTableStringOnEveryCall) {
    // Addresses are compared, not text: the function returns a reference to a stored string,
    // whatever the case of the extension. Unknown and null names share one such string.
    EXPECT_EQ(&fileTypeForName("a.png"), &fileTypeForName("b.PNG"));
    EXPECT_EQ(&fileTypeForName("x.unknown"), &fileTypeForName(nullptr));
}
