#include "platform/search/datastore_registry.h"

#include <map>

namespace {

std::map<std::string, DatastoreFactory>& classes() {
    static std::map<std::string, DatastoreFactory> table;
    return table;
}

}  // namespace

bool registerDatastoreClass(const std::string& className, DatastoreFactory factory) {
    if (className.empty() || !factory) return false;
    return classes().emplace(className, std::move(factory)).second;
}

bool isDatastoreClassRegistered(const std::string& className) {
    return classes().count(className) != 0;
}

std::shared_ptr<TLSearchDatastore> makeDatastore(const std::string& className) {
    auto it = classes().find(className);
    if (it == classes().end()) return nullptr;
    try {
        return it->second();
    } catch (...) {
        return nullptr;
    }
}
