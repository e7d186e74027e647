/*
 * Registers a runtime class whose two selectors lead to C++ methods, so a test can hand the object
 * to a center and then inspect what arrived.
 */
#pragma once
// A runtime object that records the notifications it is sent.

#include <string>
#include <vector>

#include "platform/foundation/objects/notification_center.h"

class Recorder : public objc_object {
  public:
    Recorder() {
        // The static makes the class definition run once per process, however many recorders are
        // created.
        static Class* cls =
            objc_defineClass("FoundationObjectsTestRecorder", objc_getClass("NSObject"),
                             {{"record:", imp_implementationWithMethod(&Recorder::record)},
                              {"other:", imp_implementationWithMethod(&Recorder::other)}});
        object_setClass(this, cls);
    }
    void record(const id& notification) {
        names.push_back(msgSend<std::string>(notification, selector<"name">()));
        objects.push_back(msgSend<id>(notification, selector<"object">()));
    }
    void other(const id&) { ++others; }

    std::vector<std::string> names;
    std::vector<id> objects;
    int others = 0;
};
