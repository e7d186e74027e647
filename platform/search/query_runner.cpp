/*
 * Runs a query to its end on the calling thread: the handler set on the query passes each commit
 * to a collector, which files it into the QueryCommits that launchQuery returns.
 */
#include "platform/search/query_runner.h"

#include <exception>

#include "platform/search/search_query.h"

// Files the commits of one query into its sections.
class QueryCommitCollector {
  public:
    QueryCommitCollector(QueryCommits& commits, CommittedRows keep)
        : commits_(commits), keep_(keep) {}

    // Commits for domains 100, 101 and 100 again give a count of 3 but two sections, 100 first and
    // holding its last rows.
    void commit(const SPSearchResultList& rows, int64_t domain) {
        ++commits_.commitCount;
        CommittedSection& section = sectionOf(domain);
        if (keep_ == CommittedRows::borrowed) {
            section.borrowed_ = &rows;
        } else {
            section.copy_ = rows;
        }
    }

  private:
    // Adding a section may move the others, so the returned reference is good only until the next
    // new domain.
    CommittedSection& sectionOf(int64_t domain) {
        for (CommittedSection& section : commits_.sections)
            if (section.domain() == domain) return section;
        return commits_.sections.emplace_back(domain);
    }

    QueryCommits& commits_;
    CommittedRows keep_;
};

SPSearchResultList CommittedSection::takeResults() {
    SPSearchResultList rows = borrowed_ ? *borrowed_ : std::move(copy_);
    borrowed_ = nullptr;
    // A moved-from vector has no promised content, so it is cleared explicitly.
    copy_.clear();
    return rows;
}

const CommittedSection* QueryCommits::section(int64_t domain) const {
    for (const CommittedSection& section : sections)
        if (section.domain() == domain) return &section;
    return nullptr;
}

std::expected<QueryCommits, std::string> launchQuery(TLSearchDatastore& datastore,
                                                     const std::string& searchString,
                                                     CommittedRows keep) {
    QueryCommits commits;
    QueryCommitCollector collector(commits, keep);
    SDSearchQuery query(searchString);
    // The handler refers to locals of this call, so it must not be used after the return.
    query.setCommitHandler([&collector](const SPSearchResultList& rows, int64_t domain) {
        collector.commit(rows, domain);
    });
    try {
        datastore.performQueryWithResultsPipe(query, query);
    } catch (const std::exception& error) {
        // Rows committed before the exception are dropped with `commits`.
        return std::unexpected(std::string("the datastore threw: ") + error.what());
    } catch (...) {
        return std::unexpected(std::string("the datastore threw an exception"));
    }
    return commits;
}
