#pragma once
// Waits with a deadline, as poll() takes them.

#include <chrono>

// The whole milliseconds left until `deadline`; 0 once it has passed.
inline int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}
