// The table of selectors: one interned selector per name, for the life of the process.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/runtime_internal.h"

namespace {

struct SelectorTable {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<objc_selector>, std::less<>> selectors;
};

// Never destroyed: selectors are handed out as plain pointers, and messages may still be sent
// while other libraries' statics are destroyed.
SelectorTable& selectorTable() {
    static auto* table = new SelectorTable();
    return *table;
}

}  // namespace

SEL sel_registerName(std::string_view name) {
    SelectorTable& table = selectorTable();
    std::lock_guard guard(table.lock);
    auto found = table.selectors.find(name);
    if (found == table.selectors.end()) {
        auto selector = std::make_unique<objc_selector>(objc_selector{std::string(name)});
        found = table.selectors.emplace(selector->name, std::move(selector)).first;
    }
    return found->second.get();
}

const char* sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }
