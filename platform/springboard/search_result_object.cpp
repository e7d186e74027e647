/*
 * Builds the runtime class whose selectors lead to the wrapper's C++ getters, and gives each new
 * wrapper that class.
 */
#include "platform/springboard/search_result_object.h"

#include <utility>

Class* SPSearchResultObject::objcClass() {
    using R = SPSearchResultObject;
    // A function-local static: the class is defined on the first call, and later calls return the
    // same pointer.
    static Class* const cls = objc_defineClass(
        "SPSearchResult", objc_getClass("NSObject"),
        {
            {"identifier", imp_implementationWithMethod(&R::identifier)},
            {"url", imp_implementationWithMethod(&R::url)},
            {"title", imp_implementationWithMethod(&R::title)},
            {"subtitle", imp_implementationWithMethod(&R::subtitle)},
            {"summary", imp_implementationWithMethod(&R::summary)},
            {"numberOfSummaryLines", imp_implementationWithMethod(&R::numberOfSummaryLines)},
        });
    return cls;
}

SPSearchResultObject::SPSearchResultObject(SPSearchResult record, int64_t domain)
    : record_(std::move(record)), domain_(domain) {
    object_setClass(this, objcClass());
}
