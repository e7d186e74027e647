#pragma once
// Dates formatted by a Unicode date pattern in the current locale and time zone (ICU).

#include <ctime>
#include <memory>
#include <string>

namespace foundation {

class DateFormatter {
  public:
    // A formatter for `pattern` (for example "MMM dd, yyyy HH:mm") in the process's current
    // locale and time zone, as ICU takes them from the environment.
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
