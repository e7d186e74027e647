#pragma once
// Dates formatted by a Unicode date pattern in the current locale and time zone (ICU).

#include <ctime>
#include <memory>
#include <string>

namespace foundation {

class DateFormatter {
  public:
    // A formatter for `pattern` (for example "MMM dd, yyyy HH:mm") in the current time zone
    // (ICU's) and the environment's locale as it is now: the first of LC_ALL, LC_TIME and LANG
    // that is set and not empty. With none, C, POSIX or a language ICU has no words for, the
    // words are English, never ICU's month numbers.
    explicit DateFormatter(const std::string& pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The text of `date`; empty when the formatter could not be made. The reference stays
    // valid until the next call.
    const std::string& stringFromDate(const timespec& date);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
