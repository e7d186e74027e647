#pragma once
// A result row as the search screen hands it out: a runtime object of class "SPSearchResult"
// holding the record a datastore committed, so that code reaching it by selector (the
// extension reads `identifier`, `url` and `title`) sees the members as the datastore set them.

#include <cstdint>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/search/search_result.h"

class SPSearchResultObject : public objc_object {
  public:
    // The runtime class "SPSearchResult", registered on first use.
    static Class* objcClass();

    SPSearchResultObject(SPSearchResult record, int64_t domain);

    const SPSearchResult& record() const { return record_; }
    // The search domain whose datastore committed the row.
    int64_t domain() const { return domain_; }

    // "identifier"
    uint64_t identifier() const { return record_.identifier; }
    // "url"
    std::string url() const { return std::string(record_.url()); }
    // "title"
    std::string title() const { return std::string(record_.title()); }
    // "subtitle"
    std::string subtitle() const { return std::string(record_.subtitle()); }
    // "summary": "" on a row that set none.
    std::string summary() const { return std::string(record_.summary().value_or("")); }
    // "numberOfSummaryLines": 0 on a row that set none.
    int64_t numberOfSummaryLines() const { return record_.numberOfSummaryLines.value_or(0); }

  private:
    SPSearchResult record_;
    int64_t domain_;
};
