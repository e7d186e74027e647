// The details of a text file: a back row and a row with the file's content.

#include <set>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/utf8.h"
#include "searchbundle/datastore.h"
#include "searchbundle/icon_paths.h"
#include "shared/file_type.h"

namespace {

// At most this much of a file is shown; the cut falls between two whole characters.
constexpr size_t kMaxContentBytes = 1u << 20;

bool isTextType(const std::string& type) {
    static const std::set<std::string> kTextTypes = {"html", "text", "css", "js", "c",
                                                     "cpp",  "m",    "h",   "log"};
    return kTextTypes.count(type) != 0;
}

}  // namespace

void TLQuarvelSearchDatastore::grabFileInformationForQuery(const SDSearchQuery& query) {
    using namespace foundation;
    const std::string& typed = query.searchString();
    if (!isTextType(fileTypeForName(typed))) return;

    addBackRow(typed, mirabinBackImagePath());

    SPSearchResult row =
        resultWithTitleSubtitleUrl(lastPathComponent(typed), "File Content:", typed);
    row.numberOfSummaryLines = 10;
    FileContents contents = readRegularFile(typed, kMaxContentBytes);
    if (contents.ok) {
        std::string text = std::move(contents.bytes);
        if (contents.truncated) text.resize(wholeCharacterPrefixLength(text));
        if (isValidUTF8(text)) row.summary = std::move(text);
    }
    uint32_t icon = iconPathIndex(quarvelImagePath(fileTypeForName(row.title)));
    addRow(std::move(row), icon);
}
