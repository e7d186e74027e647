/*
 * Keeps one process-wide table from class name to interface identity and factory, which
 * registration fills and the two lookups read. The table has no lock, so calls must not overlap.
 */
#include "platform/search/datastore_registry.h"

#include <map>
#include <utility>

namespace {

struct RegisteredClass {
    std::string interfaceIdentity;
    DatastoreFactory factory;
};

// Built on first use, so a static initialiser elsewhere can register before this file's own
// statics would be ready.
std::map<std::string, RegisteredClass>& classes() {
    static std::map<std::string, RegisteredClass> table;
    return table;
}

}  // namespace

bool registerDatastoreClass(const std::string& className, std::string interfaceIdentity,
                            DatastoreFactory factory) {
    if (className.empty() || !factory) return false;
    // emplace leaves an existing entry alone, so the first registration of a name wins.
    return classes()
        .emplace(className, RegisteredClass{std::move(interfaceIdentity), std::move(factory)})
        .second;
}

std::optional<std::string> datastoreClassInterface(const std::string& className) {
    auto it = classes().find(className);
    if (it == classes().end()) return std::nullopt;
    return it->second.interfaceIdentity;
}

std::shared_ptr<TLSearchDatastore> makeDatastore(const std::string& className) {
    auto it = classes().find(className);
    if (it == classes().end()) return nullptr;
    try {
        return it->second.factory();
    } catch (...) {
        return nullptr;
    }
}
