#pragma once
// Sets TZ for the rest of a scope as a process started with it would have it: the C library
// and ICU's default zone follow it. The process's own TZ (or its absence) comes back when the
// scope ends. Tests that use it link ICU.

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class TimeZoneEnvironment {
  public:
    TimeZoneEnvironment() {
        if (const char* value = std::getenv("TZ")) saved_ = value;
    }
    ~TimeZoneEnvironment() { set(saved_ ? saved_->c_str() : nullptr); }
    TimeZoneEnvironment(const TimeZoneEnvironment&) = delete;
    TimeZoneEnvironment& operator=(const TimeZoneEnvironment&) = delete;

    // TZ becomes `zone`, or is unset when it is null.
    void set(const char* zone) {
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
        // ICU finds its default zone once per process; this finds it again, from TZ as it is.
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }

  private:
    std::optional<std::string> saved_;
};
