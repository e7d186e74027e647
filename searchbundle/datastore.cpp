/*
 * Answers one query at a time: the old rows and icons are dropped, the typed path is tested, and a
 * directory or link goes to the listing while other text goes to the file details. Both fill the
 * row list and the icon map through the helpers below, and the finished list is then committed to
 * the host. The icon map and its paths outlive the commit, so icons can be looked up until the
 * next query clears them.
 */
#include "searchbundle/datastore.h"

#include <new>

#include "platform/foundation/path_utilities.h"
#include "platform/foundation/random_source.h"
#include "platform/search/search_host.h"
#include "shared/constants.h"
#include "shared/path_queries.h"

TLQuarvelSearchDatastore::TLQuarvelSearchDatastore() : drawIdentifier_(foundation::randomUniform) {}

TLQuarvelSearchDatastore* TLQuarvelSearchDatastore::make() {
    return new (std::nothrow) TLQuarvelSearchDatastore();
}

int64_t TLQuarvelSearchDatastore::domain() const {
    return TLDomain(kQuarvelIdentifier, kDatastoreCategory);
}

std::vector<int64_t> TLQuarvelSearchDatastore::searchDomains() { return {domain()}; }

std::string TLQuarvelSearchDatastore::displayIdentifierForDomain(int64_t) {
    return kQuarvelIdentifier;
}

void TLQuarvelSearchDatastore::performQueryWithResultsPipe(const SDSearchQuery& query,
                                                           const SDSearchQuery& resultsPipe) {
    searchResults_.clear();
    committed_.reset();  // the host keeps it as long as it shows it
    iconImages_.clear();
    iconPaths_.clear();
    TLRequireInternet(false);
    const std::string& path = query.searchString();
    if (isDirectoryAtPath(path) || isSymbolicLinkAtPath(path))
        grabFilesystemInformationForQuery(query);
    else
        grabFileInformationForQuery(query);
    // Moved into a const list, so the rows cannot change while the host shares them; from here
    // searchResults() answers from this list.
    committed_ = std::make_shared<const SPSearchResultList>(std::move(searchResults_));
    searchResults_.clear();
    TLCommitResults(committed_, domain(), resultsPipe);
}

SPSearchResult TLQuarvelSearchDatastore::rowWithTexts(std::string_view title,
                                                      std::string_view subtitle,
                                                      std::string_view url,
                                                      std::optional<std::string_view> summary) {
    SPSearchResult row;
    row.setTexts(title, subtitle, url, summary);
    row.hasFlags = true;
    row.flags = 64;
    return row;
}

uint64_t TLQuarvelSearchDatastore::newIdentifier() const {
    // Drawn again until it is new in this query and not the back row's: a repeated identifier
    // would give one row another's icon, and the back row's kBackResultIdentifier would make a row
    // browse like it.
    uint64_t identifier;
    // The icon map doubles as the set of identifiers in use, so a row must be entered there before
    // the next one is drawn.
    do identifier = drawIdentifier_(kRandomIdentifierBound);
    while (identifier == kBackResultIdentifier || iconImages_.contains(identifier));
    return identifier;
}

SPSearchResult TLQuarvelSearchDatastore::resultWithTitleSubtitleUrl(std::string_view title,
                                                                    std::string_view subtitle,
                                                                    std::string_view url) const {
    SPSearchResult row = rowWithTexts(title, subtitle, url);
    row.identifier = newIdentifier();
    return row;
}

// Answers the index of an equal path if there is one: adding A, B, A gives 0, 1, 0. Indexes hold
// until the next query, as paths are only appended.
uint32_t TLQuarvelSearchDatastore::iconPathIndex(std::string path) {
    for (size_t i = 0; i < iconPaths_.size(); ++i)
        if (iconPaths_[i] == path) return static_cast<uint32_t>(i);
    iconPaths_.push_back(std::move(path));
    return static_cast<uint32_t>(iconPaths_.size() - 1);
}

// The pointer leads into iconPaths_, so adding a path or starting a query can invalidate it.
const std::string* TLQuarvelSearchDatastore::iconPathForIdentifier(uint64_t identifier) const {
    const std::optional<uint32_t> icon = iconImages_.find(identifier);
    return icon ? &iconPaths_[*icon] : nullptr;
}

void TLQuarvelSearchDatastore::addRow(SPSearchResult row, uint32_t iconPath) {
    iconImages_.insertOrAssign(row.identifier, iconPath);
    searchResults_.push_back(std::move(row));
}

void TLQuarvelSearchDatastore::addBackRow(const std::string& typedPath, std::string iconPath) {
    std::string parent = foundation::stringByDeletingLastPathComponent(typedPath);
    SPSearchResult row = resultWithTitleSubtitleUrl("< Back", "Go back to " + parent, parent);
    // Replaces the random identifier just drawn. For "/var/log" the row's url is "/var".
    row.identifier = kBackResultIdentifier;
    addRow(std::move(row), iconPathIndex(std::move(iconPath)));
}
