// The listing of a directory: a back row, then one row per entry in the system's order.

#include <unordered_map>

#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/parallel_chunks.h"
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

// A listing shorter than two of these stays on one thread: starting another costs more.
constexpr size_t kMinRowsPerChunk = 2048;

// The icon of an entry row before the icon paths are numbered: a file type's index among
// allFileTypeNames(), or one of these.
constexpr uint16_t kEntrySkipped = 0xffff;
constexpr uint16_t kFolderIcon = 0xfffe;

// Makes the entry rows of one chunk of a listing, without identifiers. Each chunk has its own
// date formatter and owner names, so chunks share nothing that changes.
class EntryRowMaker {
  public:
    EntryRowMaker(const TLQuarvelSearchDatastore& store, const std::string& typed, bool hiddenFiles,
                  bool applicationNames)
        : store_(store),
          typed_(typed),
          hiddenFiles_(hiddenFiles),
          applicationNames_(applicationNames),
          typeNames_(allFileTypeNames()),
          dates_("MMM dd, yyyy HH:mm") {}

    // Fills `row` for the entry `name` and answers its icon, or kEntrySkipped when the entry is
    // hidden or its attributes cannot be read.
    uint16_t make(std::string_view name, SPSearchResult& row);

  private:
    const TLQuarvelSearchDatastore& store_;
    const std::string& typed_;
    const bool hiddenFiles_;
    const bool applicationNames_;
    const std::vector<std::string>& typeNames_;
    foundation::DateFormatter dates_;
    // Each account's name is looked up once.
    std::unordered_map<uint32_t, std::string> owners_;
    // The texts of the row being made: the row keeps all its texts in one allocation of their
    // exact size, so these are written here and copied.
    std::string subtitle_;
    std::string summary_;
};

uint16_t EntryRowMaker::make(std::string_view name, SPSearchResult& row) {
    using namespace foundation;
    if (!hiddenFiles_ && !name.empty() && name[0] == '.') return kEntrySkipped;
    const std::string path = stringByAppendingPathComponent(typed_, name);
    auto attributes = attributesOfItemAtPath(path);
    if (!attributes) return kEntrySkipped;

    auto owner = owners_.find(attributes->ownerAccountID);
    if (owner == owners_.end())
        owner = owners_
                    .emplace(attributes->ownerAccountID,
                             store_.stringFromAccountID(attributes->ownerAccountID))
                    .first;
    subtitle_.clear();
    subtitle_ += stringFromByteCount(attributes->size);
    subtitle_ += " - ";
    subtitle_ += store_.parseFileType(attributes->fileType);
    subtitle_ += " - Owner: ";
    subtitle_ += owner->second;

    // An application's display name (possibly empty) stands in for its folder's name.
    std::optional<std::string> applicationName;
    if (applicationNames_) {
        auto info = getApplicationInfoFromUUID(lastPathComponent(path));
        if (!info || !info->count(kErrorKey)) {
            applicationName = displayName(info);
            subtitle_ = name;
        }
    }
    const std::string_view title = applicationName ? std::string_view(*applicationName) : name;
    summary_.clear();
    summary_ += "Created: ";
    summary_ += dates_.stringFromDate(attributes->creationDate);
    summary_ += "\nLast Modified: ";
    summary_ += dates_.stringFromDate(attributes->modificationDate);
    summary_ += "\nFile Posix Permissions: ";
    appendOctal(summary_, attributes->posixPermissions);
    row = TLQuarvelSearchDatastore::rowWithTexts(title, subtitle_, path, summary_);
    row.numberOfSummaryLines = 3;

    // The attributes just read answer the directory and link tests of the row's url.
    if (attributes->fileType == NSFileTypeDirectory ||
        attributes->fileType == NSFileTypeSymbolicLink)
        return kFolderIcon;
    return static_cast<uint16_t>(&fileTypeForName(title) - typeNames_.data());
}

}  // namespace

void TLQuarvelSearchDatastore::grabFilesystemInformationForQuery(const SDSearchQuery& query) {
    using namespace foundation;
    const std::string& typed = query.searchString();
    const QuarvelPreferences prefs = readPreferences();

    auto names = namesInDirectoryAtPath(typed);
    if (!names) return;
    const size_t count = names->size();

    if (typed != "/") addBackRow(typed, quarvelImagePath("Back"));

    // The entry rows are made in place, in chunks on as many threads as there are processors;
    // identifiers and icons are then given out here, in listing order, and the rows of skipped
    // entries are closed up.
    const bool applicationNames = prefs.getApplicationNames && isApplicationDirectory(typed);
    const size_t first = searchResults_.size();
    searchResults_.resize(first + count);
    std::vector<uint16_t> icons(count);
    // Bundle information is read on one thread; an applications directory is short anyway.
    const size_t minPerChunk = applicationNames ? count + 1 : kMinRowsPerChunk;
    forEachChunk(count, minPerChunk, [&](size_t, size_t begin, size_t end) {
        EntryRowMaker maker(*this, typed, prefs.hiddenFiles, applicationNames);
        for (size_t i = begin; i < end; ++i)
            icons[i] = maker.make((*names)[i], searchResults_[first + i]);
    });
    // The rows hold copies of the names; the list goes before the icon map grows.
    *names = DirectoryNames();

    iconImages_.reserve(count + 1);
    // Each icon path is stored once per listing.
    const uint32_t folderIcon = iconPathIndex(quarvelImagePath("folder"));
    const std::vector<std::string>& typeNames = allFileTypeNames();
    std::vector<int64_t> typeIcons(typeNames.size(), -1);
    size_t kept = first;
    for (size_t i = 0; i < count; ++i) {
        if (icons[i] == kEntrySkipped) continue;
        uint32_t icon = folderIcon;
        if (icons[i] != kFolderIcon) {
            int64_t& index = typeIcons[icons[i]];
            if (index < 0) index = iconPathIndex(quarvelImagePath(typeNames[icons[i]]));
            icon = static_cast<uint32_t>(index);
        }
        SPSearchResult& row = searchResults_[first + i];
        row.identifier = newIdentifier();
        iconImages_.insertOrAssign(row.identifier, icon);
        if (kept != first + i) searchResults_[kept] = std::move(row);
        ++kept;
    }
    searchResults_.resize(kept);
}
