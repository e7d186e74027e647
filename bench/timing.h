#pragma once
// Wall-clock timing for the benchmarks: a steady clock, seconds since a start, the median of a
// set of runs (the middle value, or the mean of the two middle ones), the machine's load they
// ran under, and how a figure stands against its goal.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The machine's load (the one-minute average), printed beside figures taken while it was so;
// -1 when it cannot be told.
inline double loadAverage() {
    double load[1] = {-1};
    ::getloadavg(load, 1);
    return load[0];
}

inline const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace bench
