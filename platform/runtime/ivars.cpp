// Instance variables: object-valued ivars that a class declares by name, read through an
// accessor along the object's class chain.

#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/runtime/runtime_internal.h"

using objc_internal::classTableLock;
using objc_internal::report;

bool class_addIvar(Class* cls, std::string_view name, objc_ivarAccessor accessor) {
    if (!cls || name.empty() || !accessor) {
        report("class_addIvar: needs a class, a name and an accessor");
        return false;
    }
    std::unique_lock guard(classTableLock());
    if (cls->ivars.find(name) != cls->ivars.end()) {
        guard.unlock();
        report("class_addIvar: " + std::string(class_getName(cls)) + " already declares " +
               std::string(name));
        return false;
    }
    cls->ivars.emplace(std::string(name), std::move(accessor));
    return true;
}

id object_getIvar(const id& object, std::string_view name) {
    if (!object) {
        return nullptr;
    }
    Class* cls = object_getClass(object);
    objc_ivarAccessor accessor;
    {
        std::shared_lock guard(classTableLock());
        for (Class* c = cls; c && !accessor; c = c->superclass) {
            if (auto found = c->ivars.find(name); found != c->ivars.end()) {
                accessor = found->second;
            }
        }
    }
    if (!accessor) {
        report("object_getIvar: " + std::string(class_getName(cls)) + " has no instance variable " +
               std::string(name));
        return nullptr;
    }
    // Outside the lock: the accessor is the class's own code.
    return accessor(*object);
}
