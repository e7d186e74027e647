#pragma once
// What the runtime's sources share and nothing else sees: the layout of selectors, methods and
// classes, the lock of the class table, and the helpers that name things in reports.

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "platform/runtime/runtime.h"

struct objc_selector {
    std::string name;
};

struct objc_method {
    SEL name;
    IMP imp;  // guarded by the class table lock: hooks swap it
    std::string types;
};

struct objc_class {
    std::string name;
    objc_class* superclass = nullptr;
    bool registered = false;
    std::unordered_map<SEL, std::unique_ptr<objc_method>> methods;
    std::map<std::string, objc_ivarAccessor, std::less<>> ivars;
    objc_class* meta = nullptr;  // made on first use; holds the class methods
    id classObject;              // the class as a receiver of messages
};

namespace objc_detail {

struct associations {
    struct entry {
        id strong;
        std::weak_ptr<objc_object> weak;
    };
    std::unordered_map<const void*, entry> entries;
};

struct object_access {
    static Class* isa(const objc_object& object) { return object.isa_; }
    static void setIsa(objc_object& object, Class* cls) { object.isa_ = cls; }
    static std::unique_ptr<associations>& table(objc_object& object) {
        return object.associations_;
    }
};

}  // namespace objc_detail

namespace objc_internal {

// ---- class_table.cpp

// Guards every class's methods, ivars, metaclass and class object, and the table of classes.
std::shared_mutex& classTableLock();
// The object's class; null for null.
Class* classOf(const objc_object* object);

// ---- dispatch.cpp (callers hold classTableLock())

// The method the class runs for `sel`, its own or inherited, or null.
objc_method* findMethod(Class* cls, SEL sel);

// ---- type_encoding.cpp

// The encoding a method is stored with: `types` when given and it fits the implementation, the
// implementation's own when not given. Nothing (reported) when it does not fit.
std::optional<std::string> checkedEncoding(Class* cls, SEL sel, const IMP& imp, const char* types);

// ---- reports.cpp

// Sends `message` to the report handler, keeps it as the thread's last error and gives it back.
std::string report(std::string message);
// A readable C++ type name, with the runtime's own types under their short names.
std::string typeName(const std::type_info& type);
// "-[Class selector]", the usual way to name a method in a message.
std::string methodName(Class* cls, SEL sel);

}  // namespace objc_internal
