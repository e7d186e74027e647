// Associated objects: values stored on an object under a key for the object's lifetime, owned
// or not.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/runtime/runtime_internal.h"

using objc_detail::associations;
using objc_detail::object_access;

namespace {

// One lock for every object's table. Never destroyed, like the class table: objects may be
// released while other libraries' statics are destroyed.
std::mutex& associationLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

}  // namespace

void objc_setAssociatedObject(const id& object, const void* key, id value,
                              objc_AssociationPolicy policy) {
    if (!object) {
        return;
    }
    if (policy != OBJC_ASSOCIATION_ASSIGN && policy != OBJC_ASSOCIATION_RETAIN_NONATOMIC &&
        policy != OBJC_ASSOCIATION_RETAIN) {
        objc_internal::report("objc_setAssociatedObject: unknown association policy " +
                              std::to_string(policy));
        return;
    }
    // The previous value is released after the lock is given back: its destructor may well use
    // associated objects itself.
    associations::entry previous;
    {
        std::lock_guard guard(associationLock());
        auto& table = object_access::table(*object);
        if (!value) {
            if (table) {
                if (auto found = table->entries.find(key); found != table->entries.end()) {
                    previous = std::move(found->second);
                    table->entries.erase(found);
                }
            }
        } else {
            if (!table) {
                table = std::make_unique<associations>();
            }
            auto& entry = table->entries[key];
            previous = std::move(entry);
            entry = {};
            if (policy == OBJC_ASSOCIATION_ASSIGN) {
                entry.weak = value;
            } else {
                entry.strong = std::move(value);
            }
        }
    }
}

id objc_getAssociatedObject(const id& object, const void* key) {
    if (!object) {
        return nullptr;
    }
    std::lock_guard guard(associationLock());
    const auto& table = object_access::table(*object);
    if (!table) {
        return nullptr;
    }
    auto found = table->entries.find(key);
    if (found == table->entries.end()) {
        return nullptr;
    }
    return found->second.strong ? found->second.strong : found->second.weak.lock();
}

void objc_removeAssociatedObjects(const id& object) {
    if (!object) {
        return;
    }
    std::unique_ptr<associations> released;
    std::lock_guard guard(associationLock());
    released = std::move(object_access::table(*object));
}
