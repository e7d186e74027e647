// The executable of bundles that are wrong in one way each: its datastore classes were built
// against an older interface, fail to initialise, throw while they are made, or throw from a
// query. OddDatastore itself is sound apart from that query.

#include <memory>
#include <stdexcept>

#include "platform/search/datastore_registry.h"
#include "platform/search/search_host.h"

namespace {

// Commits one row titled by the search string; the string "throw" makes the query throw.
class OddDatastore : public TLSearchDatastore {
  public:
    std::vector<int64_t> searchDomains() override { return {TLDomain("com.example.odd", "Odd")}; }
    std::string displayIdentifierForDomain(int64_t) override { return "com.example.odd"; }
    void performQueryWithResultsPipe(const SDSearchQuery& query,
                                     const SDSearchQuery& resultsPipe) override {
        rows_.clear();
        if (query.searchString() == "throw") throw std::runtime_error("the odd datastore gave up");
        SPSearchResult row;
        row.setTitle(query.searchString());
        rows_.push_back(row);
        TLCommitResults(std::make_shared<const SPSearchResultList>(rows_), searchDomains()[0],
                        resultsPipe);
    }
    std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t, uint32_t,
                                                                    CGSize) override {
        return std::nullopt;
    }

  private:
    SPSearchResultList rows_;
};

std::shared_ptr<TLSearchDatastore> makeOdd() { return std::make_shared<OddDatastore>(); }

[[maybe_unused]] const bool registered = [] {
    registerDatastoreClass("OddDatastore", kSearchDatastoreInterface, makeOdd);
    registerDatastoreClass("StaleDatastore", "com.orvandel.quarvel.TLSearchDatastore/0", makeOdd);
    registerDatastoreClass("NullDatastore", kSearchDatastoreInterface,
                           [] { return std::shared_ptr<TLSearchDatastore>(); });
    registerDatastoreClass(
        "ThrowingDatastore", kSearchDatastoreInterface,
        []() -> std::shared_ptr<TLSearchDatastore> { throw std::runtime_error("cannot start"); });
    return true;
}();

}  // namespace
