/*
 * Classifies names by extension through a hash map that is built once, on first use, from a fixed
 * table. The same table gives the list of type names, and the map's values point into that list,
 * so callers receive references to strings that live as long as the program. After the build
 * everything is only read.
 */
#include "shared/file_type.h"

#include <string_view>
#include <unordered_map>

#include "platform/foundation/utf8.h"

namespace {

struct Row {
    const char* typeName;
    std::vector<const char*> extensions;
};

// One row per file type name, in the order each name is first given.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"png", {"png"}},
        {"jpeg", {"jpg"}},
        {"gif", {"gif"}},
        {"bmp", {"bmp"}},
        {"empty", {"psd", "svg", "o", "dylib"}},
        {"mp3", {"mp3"}},
        {"wav", {"wav"}},
        {"sound", {"caf", "wma", "mid", "m4a", "m4r"}},
        {"aac", {"aac"}},
        {"video", {"mp4", "mov", "avi", "flv"}},
        {"pdf", {"pdf"}},
        {"spreadsheet_win", {"xls", "xlsx"}},
        {"doc", {"doc", "docx"}},
        {"ppt", {"ppt", "pptx"}},
        {"html", {"html", "htm"}},
        {"text", {"txt", "xml", "plist", "strings", "sh", "php"}},
        {"rtf", {"rtf"}},
        {"css", {"css"}},
        {"js", {"js"}},
        {"c", {"c"}},
        {"cpp", {"cpp"}},
        {"m", {"m", "mm"}},
        {"h", {"h"}},
        {"log", {"log"}},
        {"configt", {"conf"}},
        {"tar", {"tar"}},
        {"compressed", {"gz", "deb", "xar", "7z", "lzma", "rar", "ipa"}},
        {"tgz", {"tgz"}},
        {"bz2", {"bz2"}},
        {"tbz2", {"tbz"}},
        {"zip", {"zip"}},
        {"sqlite3", {"db", "sqlitedb", "sqlite", "itdb", "sql"}},
        {"java", {"java"}},
        {"tiff", {"tiff"}},
    };
    return rows;
}

struct Tables {
    std::vector<std::string> names;
    std::unordered_map<std::string, const std::string*> byExtension;
    const std::string* empty = nullptr;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables built;
        built.names.reserve(table().size());
        for (const Row& row : table()) built.names.emplace_back(row.typeName);
        // A second loop, because pointers taken while the list was still growing could be left
        // dangling.
        for (size_t i = 0; i < table().size(); ++i) {
            const std::string* name = &built.names[i];
            // The table must keep its "empty" row: every fallback dereferences this pointer.
            if (*name == "empty") built.empty = name;
            for (const char* ext : table()[i].extensions) built.byExtension.emplace(ext, name);
        }
        // Moving a vector keeps its elements where they are, so the pointers into names stay valid
        // in the result.
        return built;
    }();
    return t;
}

}  // namespace

const std::string& fileTypeForName(std::string_view name) {
    const Tables& t = tables();
    // The last piece after splitting at every "."; the path is not cut at "/" first.
    size_t dot = name.rfind('.');
    // "Backup.tar.GZ" gives "GZ", looked up as "gz", and so "compressed". A name without a dot is
    // looked up whole, so a file called "png" has the type "png". A name that ends in a dot leaves
    // an empty piece.
    std::string_view piece = dot == std::string_view::npos ? name : name.substr(dot + 1);
    // No extension is longer than 8 letters, even written with 3-byte characters.
    if (piece.empty() || piece.size() > 32) return *t.empty;
    auto it = t.byExtension.find(foundation::lowercaseString(piece));
    return it == t.byExtension.end() ? *t.empty : *it->second;
}

// Chosen for a literal nullptr only; a char pointer that happens to be null goes to the other
// overload.
const std::string& fileTypeForName(std::nullptr_t) { return *tables().empty; }

const std::vector<std::string>& allFileTypeNames() { return tables().names; }
