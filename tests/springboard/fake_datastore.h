#pragma once
// A datastore whose domains and timing a test decides. It notes every call, whether two calls
// ever ran at once or one came from the main thread, and icon requests for rows it no longer
// holds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/search/search_datastore.h"
#include "platform/search/search_host.h"

// A door a datastore call waits at until the test opens it.
class Gate {
  public:
    void pass() {
        std::unique_lock<std::mutex> guard(lock_);
        reached_ = true;
        changed_.wait(guard, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool reached() const {
        std::lock_guard<std::mutex> guard(lock_);
        return reached_;
    }

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

class FakeDatastore : public TLSearchDatastore {
  public:
    struct Domain {
        std::string displayIdentifier;
        std::string category;
        size_t rows = 1;  // rows committed for every search string: "<string> <n>"
    };

    explicit FakeDatastore(std::vector<Domain> domains)
        : domains_(std::move(domains)), mainThread_(std::this_thread::get_id()) {
        for (const Domain& domain : domains_)
            numbers_.push_back(TLDomain(domain.displayIdentifier, domain.category));
    }

    // A query for this string waits at `gate`.
    std::string blockOn;
    Gate gate;
    // How long each icon takes.
    std::chrono::milliseconds iconDelay{0};

    std::vector<int64_t> searchDomains() override {
        Call call(*this);
        return numbers_;
    }

    std::string displayIdentifierForDomain(int64_t domain) override {
        Call call(*this);
        for (size_t i = 0; i < numbers_.size(); ++i)
            if (numbers_[i] == domain) return domains_[i].displayIdentifier;
        return {};
    }

    void performQueryWithResultsPipe(const SDSearchQuery& query,
                                     const SDSearchQuery& resultsPipe) override {
        Call call(*this);
        const std::string& text = query.searchString();
        {
            std::lock_guard<std::mutex> guard(lock_);
            queries_.push_back(text);
            committed_.clear();
        }
        if (!blockOn.empty() && text == blockOn) gate.pass();
        // The last domain commits first: the screen must not show them in commit order.
        for (size_t i = domains_.size(); i-- > 0;) {
            SPSearchResultList rows;
            for (size_t n = 0; n < domains_[i].rows; ++n) {
                SPSearchResult row;
                const std::string title = text + " " + std::to_string(n);
                row.setTexts(title, "", "fake:" + title);
                row.identifier = nextIdentifier_++;
                rows.push_back(std::move(row));
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (const SPSearchResult& row : rows) committed_.insert(row.identifier);
            }
            TLCommitResults(std::make_shared<const SPSearchResultList>(std::move(rows)),
                            numbers_[i], resultsPipe);
        }
        ++finishedQueries_;
    }

    std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t identifier, uint32_t,
                                                                    CGSize) override {
        Call call(*this);
        {
            std::lock_guard<std::mutex> guard(lock_);
            askedIcons_.push_back(identifier);
            if (!committed_.count(identifier)) ++staleIconCalls_;
        }
        if (iconDelay.count()) std::this_thread::sleep_for(iconDelay);
        std::string bytes = iconFor(identifier);
        return ImageData(bytes.begin(), bytes.end());
    }

    // The icon bytes the datastore answers for a row.
    static std::string iconFor(uint64_t identifier) { return "icon " + std::to_string(identifier); }

    std::vector<std::string> queries() const {
        std::lock_guard<std::mutex> guard(lock_);
        return queries_;
    }
    std::vector<uint64_t> askedIcons() const {
        std::lock_guard<std::mutex> guard(lock_);
        return askedIcons_;
    }
    int staleIconCalls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return staleIconCalls_;
    }
    int finishedQueries() const { return finishedQueries_; }
    bool overlapped() const { return overlapped_; }
    bool calledOnMainThread() const { return calledOnMainThread_; }

  private:
    // Marks one call of the datastore for as long as it runs.
    struct Call {
        explicit Call(FakeDatastore& store) : store_(store) {
            if (store_.inside_.fetch_add(1) != 0) store_.overlapped_ = true;
            if (std::this_thread::get_id() == store_.mainThread_) store_.calledOnMainThread_ = true;
        }
        ~Call() { store_.inside_.fetch_sub(1); }
        FakeDatastore& store_;
    };

    std::vector<Domain> domains_;
    std::vector<int64_t> numbers_;
    std::thread::id mainThread_;
    uint64_t nextIdentifier_ = 1;

    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> calledOnMainThread_{false};
    std::atomic<int> finishedQueries_{0};

    mutable std::mutex lock_;
    std::vector<std::string> queries_;
    std::set<uint64_t> committed_;
    std::vector<uint64_t> askedIcons_;
    int staleIconCalls_ = 0;
};
