#include "platform/search/search_host.h"

#include <map>
#include <utility>

namespace {

// The host's first own domain number; smaller numbers are kept for its built-in domains.
constexpr int64_t kFirstDatastoreDomain = 100;

struct DomainTable {
    std::map<std::pair<std::string, std::string>, int64_t> numbers;
    std::map<int64_t, std::string> identifiers;
};

DomainTable& domains() {
    static DomainTable table;
    return table;
}

bool& requireInternet() {
    static bool required = false;
    return required;
}

}  // namespace

int64_t TLDomain(const std::string& displayIdentifier, const std::string& category) {
    auto& table = domains();
    auto key = std::make_pair(displayIdentifier, category);
    auto it = table.numbers.find(key);
    if (it != table.numbers.end()) return it->second;
    int64_t number = kFirstDatastoreDomain + static_cast<int64_t>(table.numbers.size());
    table.numbers.emplace(std::move(key), number);
    table.identifiers.emplace(number, displayIdentifier);
    return number;
}

void TLCommitResults(const SPSearchResultList& results, int64_t domain, const SDSearchQuery& pipe) {
    pipe.commit(results, domain);
}

void TLRequireInternet(bool required) { requireInternet() = required; }

bool TLRequiresInternet() { return requireInternet(); }

std::string TLDisplayIdentifierForDomain(int64_t domain) {
    auto& ids = domains().identifiers;
    auto it = ids.find(domain);
    return it == ids.end() ? std::string() : it->second;
}
