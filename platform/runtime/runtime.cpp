/*
 * Keeps classes, metaclasses and selectors in one process-wide set of tables and resolves a
 * message by walking the superclass chain for a method keyed by an interned selector pointer. A
 * class is allocated, which reserves its name, then given methods and ivars, then registered, and
 * only then can it be found by name. Changes to methods are made under the exclusive class lock
 * after a signature check, while sends copy the implementation out under the shared lock and run
 * it unlocked. Classes, selectors and associated objects have a lock each, and no function here
 * takes one while holding another. Failures end in report, which prints a line and stores it for
 * the calling thread.
 */
#include "platform/runtime/runtime.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// Selectors are interned, one object per name, so the rest of the code compares and hashes SEL
// pointers and does not look at the text.
struct objc_selector {
    std::string name;
};

struct objc_method {
    SEL name;
    IMP imp;  // guarded by the class table lock: hooks swap it
    // Set when the method is inserted and left alone by replacing and hooking, so it can be read
    // without the lock and its C string stays valid.
    std::string types;
};

struct objc_class {
    std::string name;
    // Set when the class is created and not changed afterwards, which is why chain walks such as
    // isKindOfClass need no lock. Null ends the chain.
    objc_class* superclass = nullptr;
    // False between allocation and registration; during that time the name is taken but
    // objc_getClass does not find the class.
    bool registered = false;
    // Each method has its own allocation, so a Method pointer handed out stays valid when the map
    // rehashes.
    std::unordered_map<SEL, std::unique_ptr<objc_method>> methods;
    // The transparent comparator lets a string_view be looked up without building a std::string.
    std::map<std::string, objc_ivarAccessor, std::less<>> ivars;
    objc_class* meta = nullptr;  // made on first use; holds the class methods
    id classObject;              // the class as a receiver of messages
};

namespace objc_detail {

struct associations {
    // An entry uses one of the two pointers: strong for the retaining policies, weak for the
    // assigning one. A set strong pointer is what tells a reader not to try the weak one.
    struct entry {
        id strong;
        std::weak_ptr<objc_object> weak;
    };
    // Keys are compared by address and never dereferenced.
    std::unordered_map<const void*, entry> entries;
};

// The one friend of objc_object, so access to its private class pointer and association table
// passes through here.
struct object_access {
    static Class* isa(const objc_object& object) { return object.isa_; }
    static void setIsa(objc_object& object, Class* cls) { object.isa_ = cls; }
    // Returns the owning pointer itself by reference, so that callers can create the table or move
    // it out. They hold the association lock while they use it.
    static std::unique_ptr<associations>& table(objc_object& object) {
        return object.associations_;
    }
};

imp_base::~imp_base() = default;

}  // namespace objc_detail

namespace {

using objc_detail::object_access;

// Everything lives as long as the process: classes and selectors are handed out as plain
// pointers, and objects may still be released while other libraries' statics are destroyed.
struct Tables {
    // Readers that look up classes, methods or ivars share it; anything that adds or swaps takes
    // it exclusively. It is not recursive, so a function holding it must not call another that
    // locks it.
    std::shared_mutex lock;  // classes, their methods and ivars
    std::map<std::string, std::unique_ptr<objc_class>, std::less<>> classes;  // names never reused
    std::vector<std::unique_ptr<objc_class>> metaclasses;
    std::mutex selectorLock;
    std::map<std::string, std::unique_ptr<objc_selector>, std::less<>> selectors;
    std::mutex associationLock;

    Tables() {
        auto root = std::make_unique<objc_class>();
        root->name = "NSObject";
        root->registered = true;
        // The key is copied from the name inside the class object. Moving the unique_ptr changes
        // only the owner, not the object's address, so the name reference stays valid during the
        // call.
        classes.emplace(root->name, std::move(root));
    }
};

Tables& tables() {
    static Tables* instance = new Tables();
    return *instance;
}

std::string& lastError() {
    thread_local std::string message;
    return message;
}

void report(std::string message) {
    // Printing comes first because the next statement moves the text away.
    std::fprintf(stderr, "QVRuntime: %s\n", message.c_str());
    lastError() = std::move(message);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // After a replacement at position at, the search continues at at + to.size(), beyond the new
    // text. With an empty from it would never finish.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A readable C++ type name, with the runtime's own types under their short names.
std::string typeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // For example "void (std::shared_ptr<objc_object>)" becomes "void (id)", so that mismatch
    // messages read like the declarations in the header.
    name = replaceAll(std::move(name),
                      "std::__cxx11::basic_string<char, std::char_traits<char>, "
                      "std::allocator<char> >",
                      "std::string");
    name = replaceAll(std::move(name), "std::shared_ptr<objc_object>", "id");
    name = replaceAll(std::move(name), "objc_selector const*", "SEL");
    return replaceAll(std::move(name), "objc_class*", "Class*");
}

// "-[Class selector]", the usual way to name a method in a message.
std::string methodName(Class* cls, SEL sel) {
    return std::string("-[") + class_getName(cls) + " " + sel_getName(sel) + "]";
}

Class* classOf(const objc_object* object) { return object ? object_access::isa(*object) : nullptr; }

// Callers hold tables().lock.
objc_method* findMethod(Class* cls, SEL sel) {
    // The nearest class wins, which is how a subclass's method overrides an inherited one. A null
    // class gives null at once, so callers may pass the superclass of a root.
    for (; cls; cls = cls->superclass) {
        if (auto found = cls->methods.find(sel); found != cls->methods.end()) {
            return found->second.get();
        }
    }
    return nullptr;
}

// Looks at this class only, so an inherited method counts as absent. The class must not be null,
// and callers hold the class table lock.
objc_method* ownMethod(Class* cls, SEL sel) {
    auto found = cls->methods.find(sel);
    return found == cls->methods.end() ? nullptr : found->second.get();
}

// Reads an encoding type by type; appends each type's leading code (after qualifiers) to
// `codes`. Stack offsets between types are skipped. False when malformed.
bool readType(std::string_view types, std::size_t& at, std::string* codes);

void skipDigits(std::string_view types, std::size_t& at) {
    while (at < types.size() && types[at] >= '0' && types[at] <= '9') {
        ++at;
    }
}

// Called just after the opening bracket. An aggregate may be opaque, as in {Name}, or list its
// fields, as in {Name=id}; for the latter the scan stops at '=', reads i and d as types and steps
// over the closing bracket.
bool readAggregate(std::string_view types, std::size_t& at, char close) {
    while (at < types.size() && types[at] != '=' && types[at] != close) {
        ++at;
    }
    if (at < types.size() && types[at] == '=') {
        ++at;
        while (at < types.size() && types[at] != close) {
            if (types[at] == '"') {  // a field name
                std::size_t end = types.find('"', at + 1);
                if (end == std::string_view::npos) {
                    return false;
                }
                at = end + 1;
                continue;
            }
            // Nested aggregates are consumed whole by this call, so an inner closing bracket is
            // not taken for the outer one. Null codes keep field types out of the caller's list.
            if (!readType(types, at, nullptr)) {
                return false;
            }
        }
    }
    // The text ended before the closing bracket.
    if (at >= types.size()) {
        return false;
    }
    ++at;
    return true;
}

bool readType(std::string_view types, std::size_t& at, std::string* codes) {
    while (at < types.size() && std::string_view("rnNoORVA").find(types[at]) != std::string::npos) {
        ++at;
    }
    if (at >= types.size()) {
        return false;
    }
    // The caller's position moves past the code before the switch, so each case starts at whatever
    // follows it.
    char code = types[at++];
    if (codes) {
        codes->push_back(code);
    }
    switch (code) {
        case 'c':
        case 'i':
        case 's':
        case 'l':
        case 'q':
        case 'C':
        case 'I':
        case 'S':
        case 'L':
        case 'Q':
        case 'f':
        case 'd':
        case 'D':
        case 'B':
        case 'v':
        case '*':
        case '#':
        case ':':
        case '?':
            return true;
        case '@':
            if (at < types.size() && types[at] == '?') {  // a block
                ++at;
            } else if (at < types.size() && types[at] == '"') {  // a class name
                std::size_t end = types.find('"', at + 1);
                if (end == std::string_view::npos) {
                    return false;
                }
                at = end + 1;
            }
            return true;
        case '^':
            // The pointed-to type is consumed but not recorded: ^v adds only '^' to the codes.
            return readType(types, at, nullptr);
        case 'b': {
            std::size_t start = at;
            skipDigits(types, at);
            // A bit-field without a width is malformed.
            return at > start;
        }
        case '[':
            // An array is an optional count, one element type and the closing bracket, as in [4i].
            skipDigits(types, at);
            if (!readType(types, at, nullptr) || at >= types.size() || types[at] != ']') {
                return false;
            }
            ++at;
            return true;
        case '{':
            return readAggregate(types, at, '}');
        case '(':
            return readAggregate(types, at, ')');
        default:
            return false;
    }
}

// One code per type of the encoding, or nothing when it is malformed.
std::optional<std::string> typeCodes(std::string_view types) {
    // For "v24@0:8@16" the loop records v, skips 24, records @, skips 0, records :, skips 8,
    // records @ and skips 16, giving "v@:@". Empty input gives an empty list, which the caller
    // rejects as too short.
    std::string codes;
    std::size_t at = 0;
    while (at < types.size()) {
        if (!readType(types, at, &codes)) {
            return std::nullopt;
        }
        skipDigits(types, at);
    }
    return codes;
}

std::string arguments(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// The encoding a method is stored with: `types` when given and it fits the implementation, the
// implementation's own when not given. Nothing (reported) when it does not fit.
std::optional<std::string> checkedEncoding(Class* cls, SEL sel, const IMP& imp, const char* types) {
    const std::string& derived = imp->typeEncoding();
    // An empty string counts as not given, just like null.
    if (!types || !*types) {
        return derived;
    }
    std::string where = methodName(cls, sel) + ": type encoding \"" + types + "\" ";
    std::optional<std::string> given = typeCodes(types);
    // Three codes are the minimum: the result, self and _cmd. This also keeps the subtractions of
    // 3 below from wrapping around.
    if (!given || given->size() < 3) {
        report(where + "is malformed");
        return std::nullopt;
    }
    // The derived encoding is assembled from codes this parser accepts, so the result is
    // dereferenced without a test.
    std::string wanted = *typeCodes(derived);
    if (given->size() != wanted.size()) {
        report(where + "describes " + arguments(given->size() - 3) +
               " but the implementation takes " + std::to_string(wanted.size() - 3));
        return std::nullopt;
    }
    if (((*given)[1] != '@' && (*given)[1] != '#') || (*given)[2] != ':') {
        report(where + "does not start its arguments with self and _cmd (\"@:\")");
        return std::nullopt;
    }
    if (((*given)[0] == 'v') != (wanted[0] == 'v')) {
        report(where + "and the implementation disagree on a void result (implementation: " +
               typeName(imp->signature()) + ")");
        return std::nullopt;
    }
    // Apart from void results, only selector positions are compared with the implementation. Given
    // "v@:@" for an implementation derived as "v@:i", both have four codes and no selector at
    // index 3, so the encoding is accepted although the argument codes differ.
    for (std::size_t i = 3; i < wanted.size(); ++i) {
        if (((*given)[i] == ':') != (wanted[i] == ':')) {
            report(where + "and the implementation disagree on which arguments are selectors " +
                   "(implementation: " + typeName(imp->signature()) + ")");
            return std::nullopt;
        }
    }
    // The caller's text is stored as written, including any stack offsets.
    return std::string(types);
}

// The signature covers the result and the arguments after self and _cmd. The receiver class of a
// member-function implementation is not part of it, so two such implementations for different
// classes can compare equal. Neither pointer may be null.
bool sameSignature(const IMP& a, const IMP& b) { return a->signature() == b->signature(); }

void reportSignatureConflict(const char* what, Class* cls, SEL sel, const IMP& existing,
                             const IMP& offered) {
    report(std::string(what) + " " + methodName(cls, sel) + " refused: the method is " +
           typeName(existing->signature()) + " but the implementation is " +
           typeName(offered->signature()));
}

// Adds the method; callers hold tables().lock and have checked it is new to the class.
void insertMethod(Class* cls, SEL sel, IMP imp, std::string types) {
    cls->methods.emplace(
        sel, std::make_unique<objc_method>(objc_method{sel, std::move(imp), std::move(types)}));
}

}  // namespace

// ---- Objects

objc_object::objc_object() {
    // Looked up once and then kept, so later objects are built without the lock. The first
    // construction does take the class table lock, so it must not happen while that lock is held.
    static Class* const root = objc_getClass("NSObject");
    isa_ = root;
}

// Defined here because destroying the association table needs the complete associations type,
// which the header only declares. Retained associated values are let go at this point.
objc_object::~objc_object() = default;

// ---- Selectors

SEL sel_registerName(std::string_view name) {
    Tables& t = tables();
    // Search and insertion happen under one lock; otherwise two threads could register the same
    // name and get different pointers for it.
    std::lock_guard guard(t.selectorLock);
    auto found = t.selectors.find(name);
    if (found == t.selectors.end()) {
        auto selector = std::make_unique<objc_selector>(objc_selector{std::string(name)});
        found = t.selectors.emplace(selector->name, std::move(selector)).first;
    }
    return found->second.get();
}

const char* sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

// ---- Classes

Class* objc_allocateClassPair(Class* superclass, std::string_view name) {
    if (name.empty()) {
        report("objc_allocateClassPair: a class needs a name");
        return nullptr;
    }
    Tables& t = tables();
    // The check for the name and the insertion share one exclusive lock, so of two threads asking
    // for the same name only one gets a class. The name is taken from here on, even if the class
    // is never registered.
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
    std::unique_lock guard(tables().lock);
    cls->registered = true;
}

Class* objc_defineClass(std::string_view name, Class* superclass,
                        std::initializer_list<objc_methodEntry> methods,
                        std::initializer_list<objc_ivarEntry> ivars) {
    Class* cls = objc_allocateClassPair(superclass, name);
    if (!cls) {
        return nullptr;
    }
    // The class is still unregistered while it is filled, so no other thread can find it by name
    // half built.
    for (const objc_methodEntry& entry : methods) {
        SEL sel = sel_registerName(entry.selector);
        if (!class_addMethod(cls, sel, entry.implementation, entry.types)) {
            // This line follows the one that gives the reason, so objc_lastError() ends up holding
            // this one. For a selector listed twice the first entry stays and this is the only
            // report, since class_addMethod rejects duplicates silently.
            report("objc_defineClass: " + methodName(cls, sel) + " left out");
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
    Tables& t = tables();
    std::shared_lock guard(t.lock);
    auto found = t.classes.find(name);
    // A class that is allocated but not yet registered is treated as not found.
    return found != t.classes.end() && found->second->registered ? found->second.get() : nullptr;
}

const char* class_getName(Class* cls) { return cls ? cls->name.c_str() : "nil"; }

Class* class_getSuperclass(Class* cls) { return cls ? cls->superclass : nullptr; }

Class* objc_getMetaClass(Class* cls) {
    // Also ends the recursion: the metaclass of a root class gets a null superclass.
    if (!cls) return nullptr;
    // The superclass's metaclass first, so that class methods are inherited.
    Class* superMeta = objc_getMetaClass(cls->superclass);
    Tables& t = tables();
    // Taken only after the recursive call has returned, because that call locks the same mutex.
    // For a class Greeter under NSObject, "NSObject (class)" is made first and then "Greeter
    // (class)" with it as superclass.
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
    Tables& t = tables();
    {
        std::shared_lock guard(t.lock);
        if (cls->classObject) return cls->classObject;
    }
    // Built without the lock, since the objc_object constructor may look up the root class and
    // lock the table itself.
    auto object = std::make_shared<objc_object>();
    object_setClass(object.get(), meta);
    std::unique_lock guard(t.lock);
    // Another thread may have stored an object since the check above. The first one stored is
    // kept, so all callers receive the same object.
    if (!cls->classObject) cls->classObject = object;
    return cls->classObject;
}

Class* object_getClass(const id& object) { return classOf(object.get()); }

Class* object_setClass(objc_object* object, Class* cls) {
    if (!object) {
        return nullptr;
    }
    Class* previous = object_access::isa(*object);
    // Takes no lock and accepts any class, including null. An object whose class is null cannot
    // receive messages: lookupForSend reports that it has no class.
    object_access::setIsa(*object, cls);
    return previous;
}

bool isKindOfClass(const id& object, Class* cls) {
    if (!cls) {
        return false;
    }
    // A nil object has a null class, so the loop does not run and the answer is false.
    for (Class* c = object_getClass(object); c; c = c->superclass) {
        if (c == cls) {
            return true;
        }
    }
    return false;
}

// ---- Methods

bool class_addMethod(Class* cls, SEL sel, IMP imp, const char* types) {
    if (!cls || !sel || !imp) {
        report("class_addMethod " + methodName(cls, sel) +
               ": needs a class, a selector and an implementation");
        return false;
    }
    // Checked before locking, since a rejected encoding is reported from inside the check.
    std::optional<std::string> encoding = checkedEncoding(cls, sel, imp, types);
    if (!encoding) {
        return false;
    }
    std::unique_lock guard(tables().lock);
    // A selector the class already defines is an ordinary false, without a report.
    if (ownMethod(cls, sel)) {
        return false;
    }
    // Callers that know the inherited method send with its signature, and an override with a
    // different one would make those sends fail.
    if (objc_method* inherited = findMethod(cls->superclass, sel);
        inherited && !sameSignature(inherited->imp, imp)) {
        // Copied while still locked: once the lock is released another thread may swap the
        // method's implementation, and this copy keeps the reported one alive.
        IMP existing = inherited->imp;
        guard.unlock();
        reportSignatureConflict("class_addMethod", cls, sel, existing, imp);
        return false;
    }
    insertMethod(cls, sel, std::move(imp), std::move(*encoding));
    return true;
}

IMP class_replaceMethod(Class* cls, SEL sel, IMP imp, const char* types) {
    if (!cls || !sel || !imp) {
        report("class_replaceMethod " + methodName(cls, sel) +
               ": needs a class, a selector and an implementation");
        return nullptr;
    }
    std::unique_lock guard(tables().lock);
    // Only the class's own method is replaced in place. Its stored encoding is kept, so types has
    // no effect on this path.
    if (objc_method* own = ownMethod(cls, sel)) {
        if (!sameSignature(own->imp, imp)) {
            IMP existing = own->imp;
            guard.unlock();
            reportSignatureConflict("class_replaceMethod", cls, sel, existing, imp);
            return nullptr;
        }
        return std::exchange(own->imp, std::move(imp));
    }
    // class_addMethod takes the same lock, so holding on to it here would deadlock.
    guard.unlock();
    class_addMethod(cls, sel, std::move(imp), types);
    return nullptr;
}

void MSHookMessageEx(Class* cls, SEL sel, IMP replacement, IMP* replaced) {
    // Cleared before any check, so that after a refusal, or when there was nothing to replace, the
    // caller finds null and not an old value.
    if (replaced) {
        *replaced = nullptr;
    }
    if (!cls || !sel || !replacement) {
        report("MSHookMessageEx " + methodName(cls, sel) +
               ": needs a class, a selector and a replacement");
        return;
    }
    std::unique_lock guard(tables().lock);
    objc_method* own = ownMethod(cls, sel);
    // With no method of its own, the class is hooked through the inherited one: the replacement is
    // inserted into this class and the superclass keeps its implementation, so sibling classes are
    // unaffected.
    objc_method* current = own ? own : findMethod(cls->superclass, sel);
    if (current && !sameSignature(current->imp, replacement)) {
        IMP existing = current->imp;
        guard.unlock();
        reportSignatureConflict("MSHookMessageEx", cls, sel, existing, replacement);
        return;
    }
    // The replaced implementation is handed back before the replacement can run, since the
    // replacement usually calls it.
    if (replaced && current) {
        *replaced = current->imp;
    }
    if (own) {
        own->imp = std::move(replacement);
    } else {
        // The encoding is copied before replacement is moved into the new method. An override
        // takes over the inherited method's encoding, and a brand new method the one derived from
        // its signature.
        std::string types = current ? current->types : replacement->typeEncoding();
        insertMethod(cls, sel, std::move(replacement), std::move(types));
    }
}

Method class_getInstanceMethod(Class* cls, SEL sel) {
    std::shared_lock guard(tables().lock);
    // The pointer outlives the lock because methods are not removed and classes last as long as
    // the process.
    return findMethod(cls, sel);
}

IMP class_getMethodImplementation(Class* cls, SEL sel) {
    std::shared_lock guard(tables().lock);
    objc_method* method = findMethod(cls, sel);
    // The shared pointer is copied under the lock, so the caller's implementation stays alive even
    // if a hook swaps it out before it is called.
    return method ? method->imp : nullptr;
}

bool class_respondsToSelector(Class* cls, SEL sel) {
    return class_getInstanceMethod(cls, sel) != nullptr;
}

bool respondsToSelector(const id& object, SEL sel) {
    return object && class_respondsToSelector(object_getClass(object), sel);
}

SEL method_getName(Method method) { return method ? method->name : nullptr; }

IMP method_getImplementation(Method method) {
    if (!method) {
        return nullptr;
    }
    // The name and encoding of a method do not change after insertion, but the implementation
    // does, so only this getter locks.
    std::shared_lock guard(tables().lock);
    return method->imp;
}

const char* method_getTypeEncoding(Method method) {
    return method ? method->types.c_str() : nullptr;
}

// ---- Diagnostics

std::string objc_lastError() { return lastError(); }

void objc_clearLastError() { lastError().clear(); }

namespace objc_detail {

IMP lookupForSend(const id& receiver, SEL sel) {
    Class* cls = object_getClass(receiver);
    // A receiver that is nil or whose class is null both end here. When the selector is missing
    // too, the message names the selector; methodName copes with either being null.
    if (!sel || !cls) {
        report(methodName(cls, sel) + ": " +
               (sel ? "the receiver has no class" : "message with a null selector"));
        return nullptr;
    }
    IMP imp = class_getMethodImplementation(cls, sel);
    if (!imp) {
        char address[32];
        // Room for a 64-bit address with its prefix and terminator; snprintf would cut a longer
        // text short instead of overrunning.
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(receiver.get()));
        report(methodName(cls, sel) + ": unrecognized selector sent to instance " + address);
    }
    return imp;
}

void reportNilImplementation(const id& self, SEL sel) {
    report(methodName(object_getClass(self), sel) + ": called through a null implementation");
}

void reportSignatureMismatch(const id& self, SEL sel, const imp_base& imp,
                             const std::type_info& called) {
    report(methodName(object_getClass(self), sel) + ": signature mismatch: called as " +
           typeName(called) + " but the implementation is " + typeName(imp.signature()));
}

void reportReceiverType(const objc_object* self, SEL sel, const std::type_info& expected) {
    // The plain pointer may be null. For an object, typeid on the dereferenced pointer names its
    // dynamic C++ type, which is what the receiver check tests.
    report(methodName(classOf(self), sel) + ": the implementation needs a " + typeName(expected) +
           " receiver but got " + (self ? "a " + typeName(typeid(*self)) : "nil"));
}

void reportResultType(const id& self, SEL sel, const id& result, const std::type_info& expected) {
    // The result must be non-nil. Both its C++ type and its runtime class are printed because
    // object_setClass sets the class independently of the C++ type.
    const objc_object& object = *result;
    report(methodName(object_getClass(self), sel) + ": the result was asked for as " +
           typeName(expected) + " but is " + typeName(typeid(object)) + " (class " +
           class_getName(object_getClass(result)) + ")");
}

void reportIvarOwnerType(const objc_object& object, const std::type_info& expected) {
    report(std::string("object_getIvar: the ivar belongs to a ") + typeName(expected) +
           " but the object is a " + typeName(typeid(object)));
}

}  // namespace objc_detail

// ---- Associated objects

void objc_setAssociatedObject(const id& object, const void* key, id value,
                              objc_AssociationPolicy policy) {
    if (!object) {
        return;
    }
    // Checked even when the value is null and would only clear the entry; after an unknown policy
    // the old value is left in place.
    if (policy != OBJC_ASSOCIATION_ASSIGN && policy != OBJC_ASSOCIATION_RETAIN_NONATOMIC &&
        policy != OBJC_ASSOCIATION_RETAIN) {
        report("objc_setAssociatedObject: unknown association policy " + std::to_string(policy));
        return;
    }
    // The previous value is released after the lock is given back: its destructor may well use
    // associated objects itself.
    objc_detail::associations::entry previous;
    {
        std::lock_guard guard(tables().associationLock);
        auto& table = object_access::table(*object);
        if (!value) {
            if (table) {
                if (auto found = table->entries.find(key); found != table->entries.end()) {
                    previous = std::move(found->second);
                    table->entries.erase(found);
                }
            }
        } else {
            // The table is created by the first value stored, so objects without associations
            // carry only a null pointer.
            if (!table) {
                table = std::make_unique<objc_detail::associations>();
            }
            auto& entry = table->entries[key];
            previous = std::move(entry);
            // Both pointers are reset, so changing a key from retaining to assigning leaves no
            // strong pointer behind that would hide the weak one.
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
    std::lock_guard guard(tables().associationLock);
    const auto& table = object_access::table(*object);
    if (!table) {
        return nullptr;
    }
    auto found = table->entries.find(key);
    if (found == table->entries.end()) {
        return nullptr;
    }
    // An assigned value that has since been released gives null here, although its entry is still
    // in the table. The result is built before the lock is released.
    return found->second.strong ? found->second.strong : found->second.weak.lock();
}

void objc_removeAssociatedObjects(const id& object) {
    if (!object) {
        return;
    }
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // released first and the values afterwards. Their destructors can then use associated objects
    // without deadlocking.
    std::unique_ptr<objc_detail::associations> released;
    std::lock_guard guard(tables().associationLock);
    released = std::move(object_access::table(*object));
}

// ---- Instance variables

bool class_addIvar(Class* cls, std::string_view name, objc_ivarAccessor accessor) {
    if (!cls || name.empty() || !accessor) {
        report("class_addIvar: needs a class, a name and an accessor");
        return false;
    }
    std::unique_lock guard(tables().lock);
    // Only this class is searched, so a subclass may declare a name its superclass also uses;
    // object_getIvar then finds the subclass's one first.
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
        std::shared_lock guard(tables().lock);
        // Stored accessors are never empty, because class_addIvar refuses those, so a filled
        // accessor means the name was found and ends the walk.
        for (Class* c = cls; c && !accessor; c = c->superclass) {
            if (auto found = c->ivars.find(name); found != c->ivars.end()) {
                accessor = found->second;
            }
        }
    }
    // Only a missing declaration is reported. A declared ivar that holds nothing also reads as
    // null, but without a report.
    if (!accessor) {
        report("object_getIvar: " + std::string(class_getName(cls)) + " has no instance variable " +
               std::string(name));
        return nullptr;
    }
    // Runs on a copy taken under the lock, so the accessor may itself call functions that lock the
    // class table.
    return accessor(*object);
}
