// The listing of a directory: a back row, then one row per entry in the system's order.

#include <cstdio>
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

std::string permissionsText(uint16_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%o", static_cast<unsigned>(static_cast<int16_t>(bits)));
    return buffer;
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

    DirectoryListing listing = contentsOfDirectoryAtPath(typed);
    if (!listing.ok()) return;
    searchResults_.reserve(listing.names.size() + 1);
    iconImages_.reserve(listing.names.size() + 1);

    if (typed != "/") addBackRow(typed, quarvelImagePath("Back"));

    DateFormatter dates("MMM dd, yyyy HH:mm");
    const bool applicationNames = prefs.getApplicationNames && isApplicationDirectory(typed);
    const std::string folderIcon = quarvelImagePath("folder");
    // Owner names are looked up once per account within one listing.
    std::unordered_map<uint32_t, std::string> owners;

    for (const std::string& name : listing.names) {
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
        subtitle += " - ";
        subtitle += parseFileType(attributes->fileType);
        subtitle += " - Owner: ";
        subtitle += owner->second;

        SPSearchResult row = resultWithTitleSubtitleUrl(name, std::move(subtitle), path);
        if (applicationNames) {
            auto info = getApplicationInfoFromUUID(lastPathComponent(path));
            if (!info || !info->count(kErrorKey)) {
                row.title = displayName(info);
                row.subtitle = name;
            }
        }
        row.numberOfSummaryLines = 3;
        std::string summary = "Created: ";
        summary += dates.stringFromDate(attributes->creationDate);
        summary += "\nLast Modified: ";
        summary += dates.stringFromDate(attributes->modificationDate);
        summary += "\nFile Posix Permissions: ";
        summary += permissionsText(attributes->posixPermissions);
        row.summary = std::move(summary);

        // The attributes just read answer the directory and link tests of the row's url.
        const bool browsable = attributes->fileType == NSFileTypeDirectory ||
                               attributes->fileType == NSFileTypeSymbolicLink;
        std::string icon = browsable ? folderIcon : quarvelImagePath(fileTypeForName(row.title));
        addRow(std::move(row), std::move(icon));
    }
}
