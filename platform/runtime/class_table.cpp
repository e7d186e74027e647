// The table of classes: classes by name with their superclasses and metaclasses, the class of
// each object, and the class as an object that class methods are sent to.

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/runtime/runtime_internal.h"

using objc_detail::object_access;
using objc_internal::report;

namespace {

struct ClassTable {
    std::shared_mutex lock;  // classes, their methods and ivars
    std::map<std::string, std::unique_ptr<objc_class>, std::less<>> classes;  // names never reused
    std::vector<std::unique_ptr<objc_class>> metaclasses;

    ClassTable() {
        auto root = std::make_unique<objc_class>();
        root->name = "NSObject";
        root->registered = true;
        classes.emplace(root->name, std::move(root));
    }
};

// Never destroyed: classes are handed out as plain pointers, and objects may still be released
// while other libraries' statics are destroyed.
ClassTable& classTable() {
    static auto* table = new ClassTable();
    return *table;
}

}  // namespace

namespace objc_internal {

std::shared_mutex& classTableLock() { return classTable().lock; }

Class* classOf(const objc_object* object) { return object ? object_access::isa(*object) : nullptr; }

}  // namespace objc_internal

// ---- Objects

objc_object::objc_object() {
    static Class* const root = objc_getClass("NSObject");
    isa_ = root;
}

objc_object::~objc_object() = default;

Class* object_getClass(const id& object) { return objc_internal::classOf(object.get()); }

Class* object_setClass(objc_object* object, Class* cls) {
    if (!object) {
        return nullptr;
    }
    Class* previous = object_access::isa(*object);
    object_access::setIsa(*object, cls);
    return previous;
}

bool isKindOfClass(const id& object, Class* cls) {
    if (!cls) {
        return false;
    }
    for (Class* c = object_getClass(object); c; c = c->superclass) {
        if (c == cls) {
            return true;
        }
    }
    return false;
}

// ---- Classes

Class* objc_allocateClassPair(Class* superclass, std::string_view name) {
    if (name.empty()) {
        report("objc_allocateClassPair: a class needs a name");
        return nullptr;
    }
    ClassTable& t = classTable();
    std::unique_lock guard(t.lock);
    if (t.classes.find(name) != t.classes.end()) {
        guard.unlock();
        report("objc_allocateClassPair: a class named " + std::string(name) + " already exists");
        return nullptr;
    }
    auto cls = std::make_unique<objc_class>();
    cls->name = std::string(name);
    cls->superclass = superclass;
    Class* result = cls.get();
    t.classes.emplace(cls->name, std::move(cls));
    return result;
}

void objc_registerClassPair(Class* cls) {
    if (!cls) {
        return;
    }
    std::unique_lock guard(classTable().lock);
    cls->registered = true;
}

Class* objc_defineClass(std::string_view name, Class* superclass,
                        std::initializer_list<objc_methodEntry> methods,
                        std::initializer_list<objc_ivarEntry> ivars) {
    Class* cls = objc_allocateClassPair(superclass, name);
    if (!cls) {
        return nullptr;
    }
    for (const objc_methodEntry& entry : methods) {
        SEL sel = sel_registerName(entry.selector);
        if (!class_addMethod(cls, sel, entry.implementation, entry.types)) {
            report("objc_defineClass: " + objc_internal::methodName(cls, sel) + " left out");
        }
    }
    for (const objc_ivarEntry& entry : ivars) {
        if (!class_addIvar(cls, entry.name, entry.accessor)) {
            report("objc_defineClass: " + std::string(name) + " ivar " + std::string(entry.name) +
                   " left out");
        }
    }
    objc_registerClassPair(cls);
    return cls;
}

Class* objc_getClass(std::string_view name) {
    ClassTable& t = classTable();
    std::shared_lock guard(t.lock);
    auto found = t.classes.find(name);
    return found != t.classes.end() && found->second->registered ? found->second.get() : nullptr;
}

const char* class_getName(Class* cls) { return cls ? cls->name.c_str() : "nil"; }

Class* class_getSuperclass(Class* cls) { return cls ? cls->superclass : nullptr; }

Class* objc_getMetaClass(Class* cls) {
    if (!cls) return nullptr;
    // The superclass's metaclass first, so that class methods are inherited.
    Class* superMeta = objc_getMetaClass(cls->superclass);
    ClassTable& t = classTable();
    std::unique_lock guard(t.lock);
    if (!cls->meta) {
        // Metaclasses are owned by the table like classes, under a name no class can take.
        auto meta = std::make_unique<objc_class>();
        meta->name = cls->name + " (class)";
        meta->superclass = superMeta;
        meta->registered = true;
        cls->meta = meta.get();
        t.metaclasses.push_back(std::move(meta));
    }
    return cls->meta;
}

id objc_getClassObject(Class* cls) {
    Class* meta = objc_getMetaClass(cls);
    if (!meta) return nullptr;
    ClassTable& t = classTable();
    {
        std::shared_lock guard(t.lock);
        if (cls->classObject) return cls->classObject;
    }
    auto object = std::make_shared<objc_object>();
    object_setClass(object.get(), meta);
    // Another thread may have made one meanwhile; the first one made stays the class object.
    std::unique_lock guard(t.lock);
    if (!cls->classObject) cls->classObject = object;
    return cls->classObject;
}
