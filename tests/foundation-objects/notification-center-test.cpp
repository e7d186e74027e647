/*
 * Checks which observers a center reaches for a given name and sender, and that a registration
 * does not extend an observer's life. The tests post to a local center and read what a Recorder
 * stored, so they rely on delivery being finished when postNotificationName returns.
 */
#include "platform/foundation/objects/notification_center.h"

#include <gtest/gtest.h>

#include "tests/foundation-objects/observer.h"

TEST(NotificationCenter, SendsMatchingNotificationsByNameAndObject) {
    NSNotificationCenter center;
    auto recorder = std::make_shared<Recorder>();
    id sender = std::make_shared<objc_object>(), stranger = std::make_shared<objc_object>();
    center.addObserver(recorder, selector<"record:">(), "A", sender);
    center.addObserver(recorder, selector<"other:">(), "", nullptr);

    center.postNotificationName("A", sender);
    center.postNotificationName("A", stranger);  // another object: only the catch-all
    center.postNotificationName("B", sender);
    EXPECT_EQ(recorder->names, std::vector<std::string>{"A"});
    EXPECT_EQ(recorder->objects.at(0), sender);
    // All three posts reach the registration with the empty name and null object, while "A" from
    // sender is the one post that fits the first registration.
    EXPECT_EQ(recorder->others, 3);

    center.removeObserver(recorder);
    center.postNotificationName("A", sender);
    EXPECT_EQ(recorder->names.size(), 1u);
    EXPECT_EQ(recorder->others, 3);
    EXPECT_EQ(center.registrationCount(recorder), 0u);
}

TEST(NotificationCenter, DoesNotKeepObserversAlive) {
    NSNotificationCenter center;
    std::weak_ptr<Recorder> weak;
    {
        auto recorder = std::make_shared<Recorder>();
        weak = recorder;
        center.addObserver(recorder, selector<"record:">(), "A", nullptr);
    }
    EXPECT_TRUE(weak.expired());
    center.postNotificationName("A", nullptr);  // a gone observer is skipped
}
