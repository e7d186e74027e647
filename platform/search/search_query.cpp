#include "platform/search/search_query.h"

void SDSearchQuery::commit(SPCommittedResults results, int64_t domain) const {
    ++commitCount_;
    if (commitHandler_) commitHandler_(std::move(results), domain);
}
