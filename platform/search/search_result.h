#pragma once
// One result row of the search host.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SPSearchResult {
    std::string title;
    std::string subtitle;
    std::string url;
    bool hasFlags = false;
    int64_t flags = 0;
    uint64_t identifier = 0;
    // Left unset on rows that never set them (a back row has neither).
    std::optional<int64_t> numberOfSummaryLines;
    std::optional<std::string> summary;
};

using SPSearchResultList = std::vector<SPSearchResult>;
