// The details of a text file: a back row and a row with the file's content.

#include <set>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/utf8.h"
#include "searchbundle/datastore.h"
#include "searchbundle/icon_paths.h"
#include "shared/file_type.h"

namespace {

// At most this much of a file is shown; the cut falls between two whole characters. The
// rest is read only to check that it is UTF-8 too.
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
    // The whole file must be UTF-8 for its content to show, but only its start is kept.
    std::string text;
    bool truncated = false;
    UTF8Checker checker;
    bool read = readRegularFileInBlocks(typed, [&](std::string_view block) {
        if (!checker.add(block)) return false;
        const size_t room = kMaxContentBytes - text.size();
        truncated = truncated || block.size() > room;
        text.append(block.substr(0, room));
        return true;
    });
    if (read && checker.complete()) {
        if (truncated) text.resize(wholeCharacterPrefixLength(text));
        row.setSummary(text);
    }
    uint32_t icon = iconPathIndex(quarvelImagePath(fileTypeForName(row.title())));
    addRow(std::move(row), icon);
}
