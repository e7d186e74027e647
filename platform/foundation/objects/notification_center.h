#pragma once
// Notifications: named messages posted by one object and sent by selector to every observer
// that registered for them.

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

// Posted by an NSTask when its child has ended; the object is the task.
inline constexpr const char* NSTaskDidTerminateNotification = "NSTaskDidTerminateNotification";
// Posted by an NSFileHandle asked to wait for data, once data or the end of the stream is
// there; the object is the handle.
inline constexpr const char* NSFileHandleDataAvailableNotification =
    "NSFileHandleDataAvailableNotification";

class NSNotification : public objc_object {
  public:
    NSNotification(std::string name, id object);
    // "name" -> std::string and "object" -> id are also answered by selector.
    const std::string& name() const { return name_; }
    id object() const { return object_.lock(); }

  private:
    std::string name_;
    std::weak_ptr<objc_object> object_;
};

class NSNotificationCenter : public objc_object {
  public:
    NSNotificationCenter();
    // The process's centre.
    static std::shared_ptr<NSNotificationCenter> defaultCenter();

    // From now on, a notification called `name` (any name when empty) from `object` (any
    // object when null) is sent to `observer` as `selector` with the notification as argument.
    // The observer and the object are not kept alive by the centre.
    void addObserver(const id& observer, SEL selector, const std::string& name, const id& object);
    // Ends every registration of `observer`.
    void removeObserver(const id& observer);
    // Ends the registrations of `observer` for `name` from `object` (null: any object).
    void removeObserver(const id& observer, const std::string& name, const id& object);
    // Sends the notification to every matching observer, in the order they registered.
    void postNotificationName(const std::string& name, const id& object);
    // How many registrations `observer` has (for tests and checks).
    size_t registrationCount(const id& observer) const;

  private:
    struct Registration {
        std::weak_ptr<objc_object> observer;
        const objc_object* observerKey;
        SEL selector;
        std::string name;
        std::weak_ptr<objc_object> object;
        const objc_object* objectKey;  // null: any object
    };
    std::vector<Registration> registrations_;
};
