#pragma once
// The thread's run loop: a nested wait that keeps handling events (input, timers, child
// process output, notifications) until a condition holds.

#include <functional>

class NSRunLoop {
  public:
    // Handles events, blocking while there are none, until `done` answers true. Meant for the
    // main thread of a program with a Qt application object.
    static void runUntil(const std::function<bool()>& done);
};
