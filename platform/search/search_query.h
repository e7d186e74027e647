#pragma once
// A query of the search host; the same class serves as the pipe that results are committed to.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/search/search_result.h"

class SDSearchQuery {
  public:
    using CommitHandler = std::function<void(SPCommittedResults results, int64_t domain)>;

    explicit SDSearchQuery(std::string searchString = {})
        : searchString_(std::move(searchString)) {}

    // The text the user typed, unchanged.
    const std::string& searchString() const { return searchString_; }

    // Where the rows committed through this pipe go.
    void setCommitHandler(CommitHandler handler) { commitHandler_ = std::move(handler); }
    // Hands the rows to the host; without a handler they are dropped.
    void commit(SPCommittedResults results, int64_t domain) const;
    // How many commits this pipe has received.
    int commitCount() const { return commitCount_; }

  private:
    std::string searchString_;
    CommitHandler commitHandler_;
    mutable int commitCount_ = 0;
};
