#include "platform/search/query_runner.h"

#include <exception>

#include "platform/search/search_query.h"

// Files the commits of one query into its sections.
class QueryCommitCollector {
  public:
    explicit QueryCommitCollector(QueryCommits& commits) : commits_(commits) {}

    void commit(SPCommittedResults rows, int64_t domain) {
        ++commits_.commitCount;
        sectionOf(domain).rows_ = std::move(rows);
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
};

const SPSearchResultList& CommittedSection::results() const {
    static const SPSearchResultList kNoRows;
    return rows_ ? *rows_ : kNoRows;
}

SPCommittedResults CommittedSection::takeResults() { return std::move(rows_); }

const CommittedSection* QueryCommits::section(int64_t domain) const {
    for (const CommittedSection& section : sections)
        if (section.domain() == domain) return &section;
    return nullptr;
}

std::expected<QueryCommits, std::string> launchQuery(TLSearchDatastore& datastore,
                                                     const std::string& searchString) {
    QueryCommits commits;
    QueryCommitCollector collector(commits);
    SDSearchQuery query(searchString);
    query.setCommitHandler([&collector](SPCommittedResults rows, int64_t domain) {
        collector.commit(std::move(rows), domain);
    });
    try {
        datastore.performQueryWithResultsPipe(query, query);
    } catch (const std::exception& error) {
        return std::unexpected(std::string("the datastore threw: ") + error.what());
    } catch (...) {
        return std::unexpected(std::string("the datastore threw an exception"));
    }
    return commits;
}
