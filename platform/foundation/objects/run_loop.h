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

// Runs `work` on the main (UI) thread from its event loop, after the current call has returned:
// the one way to hand work to that thread, from any thread. On the main thread it defers work
// until the event being handled is done; on another (a worker, a transfer) it brings an outcome
// back to the objects of the UI, which are touched on the main thread only. Work runs in the
// order it was posted, among the other events posted to that thread. Without a Qt application
// nothing runs: `work` is dropped at once.
void performOnMainThread(std::function<void()> work);

// Sends `sel` (no argument) to `target` from the event loop `seconds` from now, never earlier
// (a precise timer); the target is kept alive until then. Nothing happens without a running Qt
// application.
void performSelectorAfterDelay(id target, SEL sel, double seconds);
// The same, passing `object` as the one argument.
void performSelectorWithObjectAfterDelay(id target, SEL sel, id object, double seconds);
