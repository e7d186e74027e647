#pragma once
// The datastore: reads each search string as a path and answers with a directory listing or
// a file's details, and with the rows' icons.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/search/search_datastore.h"
#include "searchbundle/icon_table.h"
#include "shared/constants.h"

// Ordinary identifiers are drawn from 0 up to this bound, exclusive.
inline constexpr uint32_t kRandomIdentifierBound = 0x7fffffff;

inline constexpr const char* kDatastoreCategory = "Filesystem";

class TLQuarvelSearchDatastore : public TLSearchDatastore {
  public:
    // A new datastore with empty collections (the host's `init`); null when it cannot be made.
    static TLQuarvelSearchDatastore* make();

    // "Directory", "Regular File", "Symbolic Link", "Unknown" or "Not sure...".
    std::string parseFileType(std::string_view fileType) const;
    // The user name of an account id, or "unknown".
    std::string stringFromAccountID(uint64_t accountID) const;

    void performQueryWithResultsPipe(const SDSearchQuery& query,
                                     const SDSearchQuery& resultsPipe) override;
    // A new row with the three texts, flags 64 and a random identifier that no row of this
    // query holds yet and that is not kBackResultIdentifier; not yet appended.
    SPSearchResult resultWithTitleSubtitleUrl(std::string_view title, std::string_view subtitle,
                                              std::string_view url) const;
    // The same row, with a summary when one is given, without its identifier, which the caller
    // draws with newIdentifier().
    static SPSearchResult rowWithTexts(std::string_view title, std::string_view subtitle,
                                       std::string_view url,
                                       std::optional<std::string_view> summary = std::nullopt);
    // Appends the back row and content row of a text file.
    void grabFileInformationForQuery(const SDSearchQuery& query);
    // Appends the back row and one row per entry of a directory.
    void grabFilesystemInformationForQuery(const SDSearchQuery& query);
    std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t identifier,
                                                                    uint32_t domain,
                                                                    CGSize size) override;
    std::vector<int64_t> searchDomains() override;
    std::string displayIdentifierForDomain(int64_t domain) override;
    bool blockDatastoreComplete() override { return false; }

    // The rows of the current query, as committed once they are.
    const SPSearchResultList& searchResults() const {
        return committed_ ? *committed_ : searchResults_;
    }
    // The icon path registered for an identifier in the current query, or null.
    const std::string* iconPathForIdentifier(uint64_t identifier) const;
    // How many identifiers have an icon in the current query.
    size_t iconImageCount() const { return iconImages_.size(); }
    // Where identifiers are drawn: `draw(bound)` answers a number below bound; by default the
    // system's random source. Tests put in one that repeats itself.
    using IdentifierSource = uint32_t (*)(uint32_t bound);
    void setIdentifierSource(IdentifierSource draw) { drawIdentifier_ = draw; }

  private:
    TLQuarvelSearchDatastore();

    int64_t domain() const;
    // A random identifier that no row of this query holds yet and that is not
    // kBackResultIdentifier.
    uint64_t newIdentifier() const;
    // The number under which an icon path is kept for this query; a listing's rows share a
    // handful of paths, so each is stored once.
    uint32_t iconPathIndex(std::string path);
    // Appends the back row of `typedPath` with its icon.
    void addBackRow(const std::string& typedPath, std::string iconPath);
    void addRow(SPSearchResult row, uint32_t iconPath);

    // The rows while the query makes them, then the list committed, shared with the host.
    SPSearchResultList searchResults_;
    SPCommittedResults committed_;
    // Row identifier to an index into iconPaths_.
    IconTable iconImages_;
    std::vector<std::string> iconPaths_;
    IdentifierSource drawIdentifier_;
};
