#include "platform/search/search_host.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The host's first own domain number; smaller numbers are kept for its built-in domains.
constexpr int64_t kFirstDatastoreDomain = 100;

// The two maps mirror each other and change together under `lock`.
struct DomainTable {
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, int64_t> numbers;
    // Display identifier and category of each number.
    std::map<int64_t, std::pair<std::string, std::string>> names;
};

DomainTable& domains() {
    static DomainTable table;
    return table;
}

// One flag for the whole process, not one per query: the latest call overwrites it.
std::atomic<bool>& requireInternet() {
    static std::atomic<bool> required = false;
    return required;
}

}  // namespace

int64_t TLDomain(const std::string& displayIdentifier, const std::string& category) {
    auto& table = domains();
    std::lock_guard<std::mutex> guard(table.lock);
    auto key = std::make_pair(displayIdentifier, category);
    auto it = table.numbers.find(key);
    if (it != table.numbers.end()) return it->second;
    // The first new pair gets 100, the second 101. This stays unique only because entries are
    // never removed.
    int64_t number = kFirstDatastoreDomain + static_cast<int64_t>(table.numbers.size());
    table.names.emplace(number, key);
    // The key is moved last, after `names` has taken its copy.
    table.numbers.emplace(std::move(key), number);
    return number;
}

void TLCommitResults(SPCommittedResults results, int64_t domain, const SDSearchQuery& pipe) {
    pipe.commit(std::move(results), domain);
}

void TLRequireInternet(bool required) { requireInternet() = required; }

bool TLRequiresInternet() { return requireInternet(); }

// Returns a copy, so the text needs no lock once the call ends.
std::string TLDisplayIdentifierForDomain(int64_t domain) {
    auto& table = domains();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.names.find(domain);
    return it == table.names.end() ? std::string() : it->second.first;
}

std::string TLCategoryForDomain(int64_t domain) {
    auto& table = domains();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.names.find(domain);
    return it == table.names.end() ? std::string() : it->second.second;
}
