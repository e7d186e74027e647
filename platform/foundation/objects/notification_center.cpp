/*
 * Delivers named messages to observers as selector calls. Registrations sit in one list in order
 * of arrival; a post picks the matching ones, wraps name and object in one notification that they
 * all share, and sends it to them before returning. Raw addresses serve as identity keys for
 * matching and removal, while weak pointers tell whether an observer still lives.
 */
#include "platform/foundation/objects/notification_center.h"

#include <algorithm>

namespace {

Class* notificationClass() {
    static Class* cls =
        objc_defineClass("NSNotification", objc_getClass("NSObject"),
                         {{"name", imp_implementationWithMethod(&NSNotification::name)},
                          {"object", imp_implementationWithMethod(&NSNotification::object)}});
    return cls;
}

}  // namespace

NSNotification::NSNotification(std::string name, id object)
    : name_(std::move(name)), object_(object) {
    object_setClass(this, notificationClass());
}

NSNotificationCenter::NSNotificationCenter() {
    static Class* cls = objc_defineClass("NSNotificationCenter", objc_getClass("NSObject"));
    object_setClass(this, cls);
}

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
    static auto center = std::make_shared<NSNotificationCenter>();
    return center;
}

void NSNotificationCenter::addObserver(const id& observer, SEL selector, const std::string& name,
                                       const id& object) {
    if (!observer || !selector) return;
    // Nothing looks for an equal entry first, so registering twice brings two messages per post.
    registrations_.push_back({observer, observer.get(), selector, name, object, object.get()});
}

void NSNotificationCenter::removeObserver(const id& observer) {
    std::erase_if(registrations_,
                  [&](const Registration& r) { return r.observerKey == observer.get(); });
}

void NSNotificationCenter::removeObserver(const id& observer, const std::string& name,
                                          const id& object) {
    std::erase_if(registrations_, [&](const Registration& r) {
        // An empty name or null object widens the removal. A given name is compared literally, so
        // removing "A" leaves a registration for any name, stored as empty, in place.
        return r.observerKey == observer.get() && (name.empty() || r.name == name) &&
               (!object || r.objectKey == object.get());
    });
}

void NSNotificationCenter::postNotificationName(const std::string& name, const id& object) {
    // Observers may register or leave while being told: walk a copy.
    std::vector<Registration> matching;
    for (const auto& r : registrations_) {
        if (!r.name.empty() && r.name != name) continue;
        // A registration tied to an object misses a post whose object is null; an untied one
        // receives it.
        if (r.objectKey && r.objectKey != object.get()) continue;
        matching.push_back(r);
    }
    if (matching.empty()) return;
    id notification = std::make_shared<NSNotification>(name, object);
    for (const auto& r : matching) {
        // A registration removed by an earlier observer in this round is not told.
        bool stillThere =
            std::any_of(registrations_.begin(), registrations_.end(), [&](const Registration& now) {
                return now.observerKey == r.observerKey && now.selector == r.selector &&
                       now.name == r.name && now.objectKey == r.objectKey;
            });
        if (!stillThere) continue;
        // The locked pointer keeps the observer alive through its own call, even if the handler
        // drops the last other reference.
        if (id observer = r.observer.lock()) msgSend(observer, r.selector, notification);
    }
    // Entries of dead observers are swept here, not after a post that matched nothing, which has
    // returned earlier.
    std::erase_if(registrations_, [](const Registration& r) { return r.observer.expired(); });
}

size_t NSNotificationCenter::registrationCount(const id& observer) const {
    return std::count_if(registrations_.begin(), registrations_.end(),
                         [&](const Registration& r) { return r.observerKey == observer.get(); });
}
