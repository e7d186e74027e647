/*
 * Counts every commit, handled or not, before passing rows on.
 */
#include "platform/search/search_query.h"

void SDSearchQuery::commit(const SPSearchResultList& results, int64_t domain) const {
    ++commitCount_;
    if (commitHandler_) commitHandler_(results, domain);
}
