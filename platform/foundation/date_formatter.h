#pragma once
// Dates formatted by a Unicode date pattern in the environment's locale and the process's time
// zone, as ICU writes them. Nothing is loaded before the first date: the listing pattern
// "MMM dd, yyyy HH:mm" in English words at offset zero is written here, byte for byte as ICU
// would; every other pattern, locale or zone opens ICU (icu_library.h) at its first date.

#include <ctime>
#include <memory>
#include <string>

namespace foundation {

class DateFormatter {
  public:
    // A formatter for `pattern` (for example "MMM dd, yyyy HH:mm") in the process's time zone
    // (TZ, else the system's, as ICU finds it at its first use) and the environment's locale as
    // it is at the first date: the first of LC_ALL, LC_TIME and LANG that is set and not empty.
    // With none, C, POSIX or a language ICU has no words for, the words are English, never
    // ICU's month numbers.
    explicit DateFormatter(const std::string& pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The text of `date`; empty when the formatter could not be made (ICU missing). The
    // reference stays valid until the next call.
    const std::string& stringFromDate(const timespec& date);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
