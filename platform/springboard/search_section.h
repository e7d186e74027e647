#pragma once
// One section of the search screen: the rows one search domain committed for a query, with
// the domain's display identifier and the header title (its category). A runtime object of
// class "SBSearchSection".

#include <cstdint>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/search/search_result.h"

class SBSearchSection : public objc_object {
  public:
    // The runtime class "SBSearchSection", registered on first use.
    static Class* objcClass();

    SBSearchSection(int64_t domain, std::string displayIdentifier, std::string category,
                    SPCommittedResults results);

    int64_t domain() const { return domain_; }
    // The header title of the section.
    const std::string& category() const { return category_; }
    const SPSearchResultList& results() const { return *results_; }

    // "hasDisplayIdentifier": whether the domain gave a display identifier.
    bool hasDisplayIdentifier() const { return !displayIdentifier_.empty(); }
    // "displayIdentifier"
    std::string displayIdentifier() const { return displayIdentifier_; }
    // "count": the number of rows.
    int64_t count() const { return static_cast<int64_t>(results_->size()); }
    // "resultsAtIndex:": a result object (SPSearchResultObject) holding a copy of the row, or
    // nil when the index is out of range. Each call makes a new object, so a section of many
    // rows costs only the rows that are asked for.
    id resultsAtIndex(int64_t index) const;

  private:
    int64_t domain_;
    std::string displayIdentifier_;
    std::string category_;
    SPCommittedResults results_;  // never null
};
