// Methods and dispatch: adding, replacing and hooking methods, looking an implementation up
// along the superclass chain, and the lookup every message starts with.

#include <cstdio>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/runtime/runtime_internal.h"

using objc_internal::classTableLock;
using objc_internal::findMethod;
using objc_internal::methodName;
using objc_internal::report;

namespace {

// Callers hold classTableLock().
objc_method* ownMethod(Class* cls, SEL sel) {
    auto found = cls->methods.find(sel);
    return found == cls->methods.end() ? nullptr : found->second.get();
}

// Compares the signatures of the implementations themselves; the type encoding strings play no
// part.
bool sameSignature(const IMP& a, const IMP& b) { return a->signature() == b->signature(); }

// Callers copy the existing IMP while locked and release the lock before coming here, since the
// method's own imp may be replaced as soon as the lock is free.
void reportSignatureConflict(const char* what, Class* cls, SEL sel, const IMP& existing,
                             const IMP& offered) {
    report(std::string(what) + " " + methodName(cls, sel) + " refused: the method is " +
           objc_internal::typeName(existing->signature()) + " but the implementation is " +
           objc_internal::typeName(offered->signature()));
}

// Adds the method; callers hold classTableLock() and have checked it is new to the class.
void insertMethod(Class* cls, SEL sel, IMP imp, std::string types) {
    // Each method is allocated on its own, so a Method pointer handed out earlier stays good when
    // the map grows. emplace would silently drop a second entry for the same selector, hence the
    // precondition.
    cls->methods.emplace(
        sel, std::make_unique<objc_method>(objc_method{sel, std::move(imp), std::move(types)}));
}

}  // namespace

namespace objc_internal {

// The nearest class wins, so a subclass's method hides an inherited one; a null class gives null.
// It takes no lock itself: callers hold classTableLock(), shared or exclusive.
objc_method* findMethod(Class* cls, SEL sel) {
    for (; cls; cls = cls->superclass) {
        if (auto found = cls->methods.find(sel); found != cls->methods.end()) {
            return found->second.get();
        }
    }
    return nullptr;
}

}  // namespace objc_internal

// Adds only what the class itself lacks. A method of its own makes this return false without a
// report, while an inherited one may be overridden, provided the signatures are equal.
bool class_addMethod(Class* cls, SEL sel, IMP imp, const char* types) {
    if (!cls || !sel || !imp) {
        report("class_addMethod " + methodName(cls, sel) +
               ": needs a class, a selector and an implementation");
        return false;
    }
    // Settled before the lock is taken; an empty result leaves the class unchanged.
    std::optional<std::string> encoding = objc_internal::checkedEncoding(cls, sel, imp, types);
    if (!encoding) {
        return false;
    }
    std::unique_lock guard(classTableLock());
    if (ownMethod(cls, sel)) {
        return false;
    }
    if (objc_method* inherited = findMethod(cls->superclass, sel);
        inherited && !sameSignature(inherited->imp, imp)) {
        IMP existing = inherited->imp;
        guard.unlock();
        reportSignatureConflict("class_addMethod", cls, sel, existing, imp);
        return false;
    }
    insertMethod(cls, sel, std::move(imp), std::move(*encoding));
    return true;
}

// Returns the class's own previous implementation. Null means either that nothing was replaced,
// including when an inherited method was overridden, or that the call was refused, so it does not
// tell success from failure.
IMP class_replaceMethod(Class* cls, SEL sel, IMP imp, const char* types) {
    if (!cls || !sel || !imp) {
        report("class_replaceMethod " + methodName(cls, sel) +
               ": needs a class, a selector and an implementation");
        return nullptr;
    }
    std::unique_lock guard(classTableLock());
    if (objc_method* own = ownMethod(cls, sel)) {
        if (!sameSignature(own->imp, imp)) {
            IMP existing = own->imp;
            guard.unlock();
            reportSignatureConflict("class_replaceMethod", cls, sel, existing, imp);
            return nullptr;
        }
        // Swapped in place: Method pointers already held see the new implementation, and the
        // stored encoding stays as it was, with `types` unused on this path.
        return std::exchange(own->imp, std::move(imp));
    }
    // class_addMethod takes the same lock, which is not recursive, so it has to be released first.
    guard.unlock();
    class_addMethod(cls, sel, std::move(imp), types);
    return nullptr;
}

// Hooks cls and whatever inherits from it, never its superclass. If B inherits a method from A,
// hooking B hands back A's implementation and gives B a method of its own, while A's instances
// keep the old behaviour. With no method anywhere up the chain, the replacement is simply added
// and `*replaced` stays null.
void MSHookMessageEx(Class* cls, SEL sel, IMP replacement, IMP* replaced) {
    // Cleared first so that a refusal below leaves null here, not an old value the caller might
    // call.
    if (replaced) {
        *replaced = nullptr;
    }
    if (!cls || !sel || !replacement) {
        report("MSHookMessageEx " + methodName(cls, sel) +
               ": needs a class, a selector and a replacement");
        return;
    }
    std::unique_lock guard(classTableLock());
    objc_method* own = ownMethod(cls, sel);
    // Own and inherited are looked up separately because they are changed differently: an own
    // method is rewritten in place, an inherited one is overridden by a new entry.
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
        // An override keeps the encoding of the method it hides; only a brand new method takes the
        // one derived from its implementation.
        std::string types = current ? current->types : replacement->typeEncoding();
        insertMethod(cls, sel, std::move(replacement), std::move(types));
    }
}

// May return a superclass's method, shared by every class that inherits it.
Method class_getInstanceMethod(Class* cls, SEL sel) {
    std::shared_lock guard(classTableLock());
    return findMethod(cls, sel);
}

// The IMP is copied under the lock, because replacing or hooking rewrites that field under the
// exclusive lock.
IMP class_getMethodImplementation(Class* cls, SEL sel) {
    std::shared_lock guard(classTableLock());
    objc_method* method = findMethod(cls, sel);
    return method ? method->imp : nullptr;
}

bool class_respondsToSelector(Class* cls, SEL sel) {
    return class_getInstanceMethod(cls, sel) != nullptr;
}

// A null object answers false.
bool respondsToSelector(const id& object, SEL sel) {
    return object && class_respondsToSelector(object_getClass(object), sel);
}

SEL method_getName(Method method) { return method ? method->name : nullptr; }

IMP method_getImplementation(Method method) {
    if (!method) {
        return nullptr;
    }
    // Replacing and hooking here rewrite only imp, so it is read under the lock while name and
    // types are read without it.
    std::shared_lock guard(classTableLock());
    return method->imp;
}

const char* method_getTypeEncoding(Method method) {
    return method ? method->types.c_str() : nullptr;
}

namespace objc_detail {

// Looks the method up afresh for each call, so a hook takes effect from the next lookup. Failure
// comes back as the reported text instead of an IMP.
std::expected<IMP, std::string> lookupForSend(const id& receiver, SEL sel) {
    Class* cls = object_getClass(receiver);
    if (!sel || !cls) {
        // A null receiver ends here too, since its class is null. When the selector is also null,
        // the message names the selector.
        return std::unexpected(
            report(methodName(cls, sel) + ": " +
                   (sel ? "the receiver has no class" : "message with a null selector")));
    }
    IMP imp = class_getMethodImplementation(cls, sel);
    if (!imp) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(receiver.get()));
        return std::unexpected(
            report(methodName(cls, sel) + ": unrecognized selector sent to instance " + address));
    }
    return imp;
}

}  // namespace objc_detail
