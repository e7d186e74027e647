#pragma once
// Running one query the way the host runs it: the text goes to the datastore unchanged, in one
// SDSearchQuery that serves as both the query and its results pipe, and what the datastore
// commits before it returns is collected domain by domain. The search CLI, the search screen's
// worker, the benchmark and the tests all run their queries here, so they see what the host
// sees. A datastore that throws is that query's failure only: nothing is thrown from here.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/search/search_datastore.h"
#include "platform/search/search_result.h"

// The rows one domain committed; a later commit of the same domain replaced an earlier one.
class CommittedSection {
  public:
    explicit CommittedSection(int64_t domain) : domain_(domain) {}

    int64_t domain() const { return domain_; }
    // The rows, as the datastore committed them (no copy: the list is shared).
    const SPSearchResultList& results() const;
    // The shared list, for a caller that keeps the rows; the section is left empty.
    SPCommittedResults takeResults();

  private:
    friend class QueryCommitCollector;
    int64_t domain_;
    SPCommittedResults rows_;
};

// What one query committed.
struct QueryCommits {
    // One section per domain that committed, empty lists included, in the order of each
    // domain's first commit.
    std::vector<CommittedSection> sections;
    // How many commits the pipe received (a datastore commits once per query).
    int commitCount = 0;

    // The section of `domain`, or null when the domain committed nothing.
    const CommittedSection* section(int64_t domain) const;
};

// Runs one query for `searchString` on `datastore` and returns what it committed, or the reason
// when the datastore threw. The datastore is called on the caller's thread; see
// search_datastore.h for what a datastore may expect of its callers.
std::expected<QueryCommits, std::string> launchQuery(TLSearchDatastore& datastore,
                                                     const std::string& searchString);
