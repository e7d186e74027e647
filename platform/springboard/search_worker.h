#pragma once
// The search screen's worker: one thread that runs the queries and icon requests of the search
// domains, so that typing never waits for a large directory. Work runs one piece at a time, in
// order, so a datastore is never called from two places at once; a newer query string replaces
// one still waiting, and what a replaced query produced is dropped. Answers go back to the main
// thread through its event loop, while a receiver object there exists.

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/search/search_datastore.h"
#include "platform/search/search_result.h"

// Where rows come from: a datastore loaded from a search bundle, or a domain the host builds in.
struct SearchSource {
    std::shared_ptr<TLSearchDatastore> datastore;
    // The header title of each of the source's domains. Unset for a bundle's datastore, whose
    // domains carry the category they were made with (TLDomain).
    std::optional<std::string> category;
};

// The rows one domain committed for a query.
struct SearchSectionData {
    size_t source = 0;
    int64_t domain = 0;
    std::string displayIdentifier;
    std::string category;
    SPCommittedResults results;
};

// What one query gave: a section per domain that committed at least one row, in the order the
// sources were added and, within a source, the order of its searchDomains.
struct SearchQueryOutcome {
    uint64_t generation = 0;
    std::string searchString;
    std::vector<SearchSectionData> sections;
};

// Rows of one section of a query's outcome whose icons are wanted.
struct SearchIconRequest {
    uint64_t generation = 0;  // the query the rows came from
    int64_t section = 0;
    size_t source = 0;
    int64_t domain = 0;
    std::vector<std::pair<int64_t, uint64_t>> rows;  // row number, the row's identifier
};

// Icons of some rows of a section: PNG bytes, or "" where the datastore had none.
struct SearchIconAnswer {
    uint64_t generation = 0;
    int64_t section = 0;
    std::vector<std::pair<int64_t, std::string>> icons;  // row number, bytes
};

// The size the icons are asked for, in points.
inline constexpr CGSize kSearchIconSize{60, 60};

class SearchWorker {
  public:
    using QueryHandler = std::function<void(SearchQueryOutcome)>;
    using IconHandler = std::function<void(SearchIconAnswer)>;

    // Starts the thread. The handlers run on the main thread from its event loop, only while
    // `receiver`, an object of the main thread, exists; the receiver must outlive the worker.
    SearchWorker(QObject* receiver, QueryHandler onQuery, IconHandler onIcons);
    // Drops the work still waiting, waits for a datastore call in progress and stops the
    // thread. Answers already posted are not delivered once the receiver is gone.
    ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Adds a source; its sections come after those of every source added before it. Returns
    // its number (as in SearchSectionData::source).
    size_t addSource(SearchSource source);

    // Queues a query and returns its generation, greater than that of every earlier query. A
    // query that has not started yet is replaced by this one and never runs.
    uint64_t query(std::string searchString);

    // Queues icon requests. They are dropped when another query has run or is waiting by the
    // time they come up: a datastore answers icons of its latest query only. Answers arrive in
    // small batches.
    void requestIcons(SearchIconRequest request);

  private:
    struct DomainInfo {
        int64_t domain;
        std::string displayIdentifier;
        std::string category;
    };

    void run();
    void runQuery(uint64_t generation, const std::string& searchString,
                  const std::vector<SearchSource>& sources);
    void runIconRequest(const SearchIconRequest& request, const SearchSource& source);
    // The source's domains, asked for once (on the worker thread).
    const std::vector<DomainInfo>& domainsOf(size_t index, const SearchSource& source);
    bool queryWaiting() const;
    void post(std::function<void()> call);

    // Copied into each answer on the worker thread and read on the main thread.
    QPointer<QObject> receiver_;
    QueryHandler onQuery_;
    IconHandler onIcons_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t lastGeneration_ = 0;
    std::vector<SearchSource> sources_;
    std::optional<std::pair<uint64_t, std::string>> waitingQuery_;
    std::deque<SearchIconRequest> iconRequests_;

    // Touched by the worker thread only.
    uint64_t ranGeneration_ = 0;
    std::vector<std::optional<std::vector<DomainInfo>>> domains_;

    std::thread thread_;
};
