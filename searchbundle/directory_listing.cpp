// The listing of a directory: a back row, then one row per entry in the system's order.

#include <unordered_map>

#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "searchbundle/datastore.h"
#include "searchbundle/icon_paths.h"
#include "shared/file_type.h"
#include "shared/path_queries.h"
#include "shared/preferences.h"

namespace {

// The permission bits in octal without a leading zero, as printf's %o writes them.
void appendOctal(std::string& out, uint16_t bits) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + (bits & 7));
        bits >>= 3;
    } while (bits != 0);
    while (n > 0) out.push_back(digits[--n]);
}

std::string displayName(const std::optional<foundation::PlistDictionary>& info) {
    if (!info) return "";
    auto it = info->find("CFBundleDisplayName");
    if (it == info->end()) return "";
    const std::string* name = it->second.asString();
    return name ? *name : "";
}

}  // namespace

void TLQuarvelSearchDatastore::grabFilesystemInformationForQuery(const SDSearchQuery& query) {
    using namespace foundation;
    const std::string& typed = query.searchString();
    const QuarvelPreferences prefs = readPreferences();

    auto names = contentsOfDirectoryAtPath(typed);
    if (!names) return;
    searchResults_.reserve(names->size() + 1);
    iconImages_.reserve(names->size() + 1);

    if (typed != "/") addBackRow(typed, quarvelImagePath("Back"));

    DateFormatter dates("MMM dd, yyyy HH:mm");
    const bool applicationNames = prefs.getApplicationNames && isApplicationDirectory(typed);
    // Within one listing, each account's name and each icon path is made once.
    std::unordered_map<uint32_t, std::string> owners;
    const uint32_t folderIcon = iconPathIndex(quarvelImagePath("folder"));
    const std::vector<std::string>& typeNames = allFileTypeNames();
    std::vector<int64_t> typeIcons(typeNames.size(), -1);

    for (std::string& name : *names) {
        if (!prefs.hiddenFiles && !name.empty() && name[0] == '.') continue;
        std::string path = stringByAppendingPathComponent(typed, name);
        auto attributes = attributesOfItemAtPath(path);
        if (!attributes) continue;

        auto owner = owners.find(attributes->ownerAccountID);
        if (owner == owners.end())
            owner = owners
                        .emplace(attributes->ownerAccountID,
                                 stringFromAccountID(attributes->ownerAccountID))
                        .first;
        std::string subtitle = stringFromByteCount(attributes->size);
        subtitle.reserve(subtitle.size() + 24 + owner->second.size());
        subtitle += " - ";
        subtitle += parseFileType(attributes->fileType);
        subtitle += " - Owner: ";
        subtitle += owner->second;

        std::string entryName = applicationNames ? name : std::string();
        SPSearchResult row =
            resultWithTitleSubtitleUrl(std::move(name), std::move(subtitle), std::move(path));
        if (applicationNames) {
            auto info = getApplicationInfoFromUUID(lastPathComponent(row.url));
            if (!info || !info->count(kErrorKey)) {
                row.title = displayName(info);
                row.subtitle = std::move(entryName);
            }
        }
        row.numberOfSummaryLines = 3;
        std::string summary;
        summary.reserve(96);
        summary += "Created: ";
        summary += dates.stringFromDate(attributes->creationDate);
        summary += "\nLast Modified: ";
        summary += dates.stringFromDate(attributes->modificationDate);
        summary += "\nFile Posix Permissions: ";
        appendOctal(summary, attributes->posixPermissions);
        row.summary = std::move(summary);

        // The attributes just read answer the directory and link tests of the row's url.
        uint32_t icon = folderIcon;
        if (attributes->fileType != NSFileTypeDirectory &&
            attributes->fileType != NSFileTypeSymbolicLink) {
            const std::string& type = fileTypeForName(row.title);
            int64_t& index = typeIcons[&type - typeNames.data()];
            if (index < 0) index = iconPathIndex(quarvelImagePath(type));
            icon = static_cast<uint32_t>(index);
        }
        addRow(std::move(row), icon);
    }
}
