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

// How the rows of a commit are kept.
enum class CommittedRows {
    // A copy of the runner's own, for rows that must outlive the datastore's next query (the
    // search screen shows them while the user types on).
    copied,
    // The list the datastore committed, read where it lies. The datastore interface keeps that
    // list unchanged until the datastore's next query, so a caller that is done with the rows
    // by then saves copying a large listing.
    borrowed,
};

// The rows one domain committed; a later commit of the same domain replaced an earlier one.
class CommittedSection {
  public:
    explicit CommittedSection(int64_t domain) : domain_(domain) {}

    int64_t domain() const { return domain_; }
    // The rows: the section's own copy, or the datastore's list when borrowed.
    const SPSearchResultList& results() const { return borrowed_ ? *borrowed_ : copy_; }
    // The rows as a list of the caller's own (moved out of a copy, copied out of a borrowed
    // list); the section is left empty.
    SPSearchResultList takeResults();

  private:
    friend class QueryCommitCollector;
    int64_t domain_;
    SPSearchResultList copy_;
    const SPSearchResultList* borrowed_ = nullptr;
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
                                                     const std::string& searchString,
                                                     CommittedRows keep = CommittedRows::copied);
