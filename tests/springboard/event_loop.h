#pragma once
// The main thread's Qt event loop for tests of the search model, whose answers arrive through it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

#include "tests/support/test_application.h"

// Runs the event loop until `done` holds; false when `timeout` passed first.
inline bool runEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    testApplication();
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop now and then, so that `done` is looked at again without an event.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (clock.hasExpired(timeout.count())) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `duration`, delivering whatever arrives meanwhile.
inline void runEventsFor(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    runEventsUntil([&] { return clock.hasExpired(duration.count()); }, duration * 2);
}
