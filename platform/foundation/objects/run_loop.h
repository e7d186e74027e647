#pragma once
// The thread's run loop: a nested wait that keeps handling events (input, timers, child
// process output, notifications) until a condition holds, and messages sent from it later.

#include <functional>

#include "platform/runtime/runtime.h"

class NSRunLoop {
  public:
    // Handles events, blocking while there are none, until `done` answers true. Meant for the
    // main thread of a program with a Qt application object.
    static void runUntil(const std::function<bool()>& done);
};

// Sends `sel` (no argument) to `target` from the event loop `seconds` from now, never earlier
// (a precise timer); the target is kept alive until then. Nothing happens without a running Qt
// application.
void performSelectorAfterDelay(id target, SEL sel, double seconds);
// The same, passing `object` as the one argument.
void performSelectorWithObjectAfterDelay(id target, SEL sel, id object, double seconds);
