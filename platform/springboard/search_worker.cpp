#include "platform/springboard/search_worker.h"

#include "platform/foundation/objects/run_loop.h"
#include "platform/search/query_runner.h"
#include "platform/search/search_host.h"

namespace {

// Icons go back a few at a time, so the first rows on screen draw while the rest are read.
constexpr size_t kIconBatch = 8;

// A plug-in that throws must not take the thread down; its call counts as answering nothing.
template <class F>
bool guarded(F&& call) {
    // Whatever the call was to fill in keeps the value it had before the throw, such as an empty
    // list.
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

SearchWorker::SearchWorker(QObject* receiver, QueryHandler onQuery, IconHandler onIcons)
    : receiver_(receiver), onQuery_(std::move(onQuery)), onIcons_(std::move(onIcons)) {
    // Started in the body, once the members that run() uses are initialized.
    thread_ = std::thread([this] { run(); });
}

SearchWorker::~SearchWorker() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Also makes queryWaiting() true, so running work stops at its next check; the join below
        // still waits for a datastore call in progress to return.
        stopping_ = true;
        waitingQuery_.reset();
        iconRequests_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

size_t SearchWorker::addSource(SearchSource source) {
    std::lock_guard<std::mutex> guard(lock_);
    sources_.push_back(std::move(source));
    // The index identifies the source in icon requests; sources are only appended, so it stays
    // valid.
    return sources_.size() - 1;
}

uint64_t SearchWorker::query(std::string searchString) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(lock_);
        generation = ++lastGeneration_;
        // Replaces a query still waiting: if "a", "ab" and "abc" arrive during a long search, only
        // "abc" runs next.
        waitingQuery_.emplace(generation, std::move(searchString));
        // Icons of the rows on screen now are of no use once the new rows arrive.
        iconRequests_.clear();
    }
    wake_.notify_one();
    return generation;
}

void SearchWorker::requestIcons(SearchIconRequest request) {
    if (request.rows.empty()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The rows belong to a list that a newer query is about to replace.
        if (request.generation != lastGeneration_) return;
        iconRequests_.push_back(std::move(request));
    }
    wake_.notify_one();
}

bool SearchWorker::queryWaiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waitingQuery_.has_value() || stopping_;
}

void SearchWorker::post(std::function<void()> call) {
    // Checked on the main thread, where the receiver is destroyed: once it is gone, nothing it
    // was sent is delivered.
    performOnMainThread([receiver = receiver_, call = std::move(call)] {
        if (receiver) call();
    });
}

void SearchWorker::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Checking the condition inside the wait covers spurious wake-ups and work that was added
        // before the wait began.
        wake_.wait(guard, [this] { return stopping_ || waitingQuery_ || !iconRequests_.empty(); });
        if (stopping_) return;
        if (waitingQuery_) {
            auto [generation, searchString] = std::move(*waitingQuery_);
            waitingQuery_.reset();
            // Copied so that the query runs without the lock, while other threads can add sources
            // or replace the query.
            std::vector<SearchSource> sources = sources_;
            guard.unlock();
            runQuery(generation, searchString, sources);
            guard.lock();
            continue;
        }
        SearchIconRequest request = std::move(iconRequests_.front());
        iconRequests_.pop_front();
        // Rows are numbered within one result list, so a request is only served for the query that
        // ran last.
        if (request.generation != ranGeneration_ || request.source >= sources_.size()) continue;
        SearchSource source = sources_[request.source];
        guard.unlock();
        runIconRequest(request, source);
        guard.lock();
    }
}

const std::vector<SearchWorker::DomainInfo>& SearchWorker::domainsOf(size_t index,
                                                                     const SearchSource& source) {
    // The returned reference points into domains_, which may grow for a later index; runQuery is
    // done with it before it moves on to the next source.
    if (domains_.size() <= index) domains_.resize(index + 1);
    auto& known = domains_[index];
    if (known) return *known;
    // Set before the datastore is asked, so each source is asked once. One that throws is
    // remembered as having no domains.
    known.emplace();
    std::vector<int64_t> numbers;
    guarded([&] { numbers = source.datastore->searchDomains(); });
    for (int64_t domain : numbers) {
        DomainInfo info{domain, {}, {}};
        guarded(
            [&] { info.displayIdentifier = source.datastore->displayIdentifierForDomain(domain); });
        // A category given with the source applies to all of its domains; otherwise each domain
        // has its own.
        info.category = source.category ? *source.category : TLCategoryForDomain(domain);
        known->push_back(std::move(info));
    }
    return *known;
}

void SearchWorker::runQuery(uint64_t generation, const std::string& searchString,
                            const std::vector<SearchSource>& sources) {
    ranGeneration_ = generation;
    auto outcome = std::make_shared<SearchQueryOutcome>();
    outcome->generation = generation;
    outcome->searchString = searchString;
    for (size_t index = 0; index < sources.size(); ++index) {
        // A newer string is waiting: what the other sources find would only be dropped.
        if (queryWaiting()) return;
        const SearchSource& source = sources[index];
        if (!source.datastore) continue;
        const std::vector<DomainInfo>& domains = domainsOf(index, source);

        auto commits = launchQuery(*source.datastore, searchString);
        if (!commits) continue;
        // Rows of a domain the datastore did not declare have no section to go to.
        for (const DomainInfo& info : domains) {
            for (CommittedSection& section : commits->sections) {
                if (section.domain() != info.domain || section.results().empty()) continue;
                outcome->sections.push_back(SearchSectionData{index, info.domain,
                                                              info.displayIdentifier, info.category,
                                                              section.takeResults()});
            }
        }
    }
    // A newer string is waiting: these rows would only be replaced.
    if (queryWaiting()) return;
    // Posted even when no section was found, so the receiver can clear the rows of the previous
    // query.
    post([handler = onQuery_, outcome] { handler(std::move(*outcome)); });
}

void SearchWorker::runIconRequest(const SearchIconRequest& request, const SearchSource& source) {
    auto batch = std::make_shared<SearchIconAnswer>();
    auto send = [&] {
        if (batch->icons.empty()) return;
        post([handler = onIcons_, batch] { handler(std::move(*batch)); });
        // The posted call now owns the old batch and moves its contents out on another thread, so
        // filling goes on in a new one.
        batch = std::make_shared<SearchIconAnswer>();
    };
    for (const auto& [row, identifier] : request.rows) {
        // A new query makes these rows stale and must not wait behind them.
        if (queryWaiting()) return;
        if (batch->icons.empty()) {
            batch->generation = request.generation;
            batch->section = request.section;
        }
        std::optional<ImageData> data;
        guarded([&] {
            data = source.datastore->imageDataForResultIdentifierDomainSize(
                identifier, static_cast<uint32_t>(request.domain), kSearchIconSize);
        });
        // A missing image is sent as an empty string, so the receiver learns that the row was
        // answered.
        batch->icons.emplace_back(row,
                                  data ? std::string(data->begin(), data->end()) : std::string());
        // A request for 20 rows goes out as batches of 8, 8 and 4, the last one by the call after
        // the loop.
        if (batch->icons.size() >= kIconBatch) send();
    }
    send();
}
