/*
 * Holds the rows one domain committed and makes a runtime object for a row only when it is asked
 * for.
 */
#include "platform/springboard/search_section.h"

#include <memory>
#include <utility>

#include "platform/springboard/search_result_object.h"

Class* SBSearchSection::objcClass() {
    using S = SBSearchSection;
    static Class* const cls = objc_defineClass(
        "SBSearchSection", objc_getClass("NSObject"),
        {
            {"hasDisplayIdentifier", imp_implementationWithMethod(&S::hasDisplayIdentifier)},
            {"displayIdentifier", imp_implementationWithMethod(&S::displayIdentifier)},
            {"resultsAtIndex:", imp_implementationWithMethod(&S::resultsAtIndex)},
            {"count", imp_implementationWithMethod(&S::count)},
        });
    return cls;
}

// A null result list is replaced by an empty one, so count and resultsAtIndex can dereference
// results_ without a test.
SBSearchSection::SBSearchSection(int64_t domain, std::string displayIdentifier,
                                 std::string category, SPCommittedResults results)
    : domain_(domain),
      displayIdentifier_(std::move(displayIdentifier)),
      category_(std::move(category)),
      results_(results ? std::move(results) : std::make_shared<const SPSearchResultList>()) {
    object_setClass(this, objcClass());
}

id SBSearchSection::resultsAtIndex(int64_t index) const {
    // Negative indexes are refused before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= count()) return nullptr;
    return std::make_shared<SPSearchResultObject>((*results_)[static_cast<size_t>(index)], domain_);
}
