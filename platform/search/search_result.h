#pragma once
// One result row of the search host.
//
// A listing holds one row per entry, so a row keeps its four texts back to back in one
// allocation instead of one string each, and its members are laid out without gaps: 72 bytes
// of row plus the texts, where four strings cost 176 bytes plus four allocations.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SPSearchResult {
    // Title, subtitle, url and summary, back to back; the three ends below mark them off.
    // First, so that the row's flags fill the room after them.
    std::string texts_;
    uint32_t titleEnd_ = 0;
    uint32_t subtitleEnd_ = 0;
    uint32_t urlEnd_ = 0;
    bool hasSummary_ = false;

  public:
    bool hasFlags = false;
    int64_t flags = 0;
    uint64_t identifier = 0;
    // Left unset on rows that never set it (a back row has none).
    std::optional<int32_t> numberOfSummaryLines;

    // The texts, empty until set. A view is valid until the row's texts next change.
    std::string_view title() const { return text(0); }
    std::string_view subtitle() const { return text(1); }
    std::string_view url() const { return text(2); }
    // Unset on rows that never set it (a back row has none).
    std::optional<std::string_view> summary() const;

    void setTitle(std::string_view title);
    void setSubtitle(std::string_view subtitle);
    void setUrl(std::string_view url);
    void setSummary(std::string_view summary);
    // All four at once, in one allocation of their exact size; no summary leaves it unset.
    void setTexts(std::string_view title, std::string_view subtitle, std::string_view url,
                  std::optional<std::string_view> summary = std::nullopt);

  private:
    std::string_view text(int which) const;
    void replaceText(int which, std::string_view text);
};

static_assert(sizeof(SPSearchResult) <= 72, "a listing holds one row per entry");

using SPSearchResultList = std::vector<SPSearchResult>;

// A committed list of rows, shared by the datastore that made it and the hosts that show it;
// nobody changes it once committed.
using SPCommittedResults = std::shared_ptr<const SPSearchResultList>;
