#include "platform/foundation/date_formatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace foundation {

namespace {

// From 1973 on, every time zone's offset is a whole number of minutes, so two instants in the
// same UTC minute print the same minute-precision text. Earlier dates are formatted one by one.
constexpr int64_t kWholeMinuteOffsetsSince = 94694400;  // 1973-01-01T00:00:00Z

bool patternShowsSecondsOrLess(const std::string& pattern) {
    bool quoted = false;
    for (char c : pattern) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && (c == 's' || c == 'S' || c == 'A'))
            return true;
    }
    return false;
}

// The locale that dates are written in: the environment's, named by LC_ALL, LC_TIME or LANG
// (the first that is set and not empty), with its own words. Where none is named, or the C
// locale, or one whose language ICU holds no words for, English: ICU would otherwise write
// month numbers ("M12").
icu::Locale localeForDates() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    const icu::Locale english("en_US_POSIX");
    const std::string_view named = name ? name : "";
    if (named.empty() || named == "C" || named == "POSIX" || named.starts_with("C.") ||
        named.starts_with("POSIX."))
        return english;
    icu::Locale locale = icu::Locale::createCanonical(name);
    if (locale.isBogus()) return english;
    int32_t count = 0;
    const icu::Locale* available = icu::DateFormat::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(available[i].getLanguage(), locale.getLanguage()) == 0) return locale;
    return english;
}

}  // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
    bool memoByMinute = false;
    std::unordered_map<int64_t, std::string> byMinute;
    std::string last;
};

DateFormatter::DateFormatter(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                          localeForDates(), status);
    if (U_SUCCESS(status)) {
        format->adoptTimeZone(icu::TimeZone::createDefault());
        impl_->format = std::move(format);
    }
    impl_->memoByMinute = !patternShowsSecondsOrLess(pattern);
}

DateFormatter::~DateFormatter() = default;

const std::string& DateFormatter::stringFromDate(const timespec& date) {
    if (!impl_->format) {
        impl_->last.clear();
        return impl_->last;
    }
    int64_t seconds = date.tv_sec;
    bool memo = impl_->memoByMinute && seconds >= kWholeMinuteOffsetsSince;
    int64_t minute = seconds / 60;
    if (memo) {
        auto it = impl_->byMinute.find(minute);
        if (it != impl_->byMinute.end()) return it->second;
    }
    UDate millis = static_cast<double>(seconds) * 1000.0 + date.tv_nsec / 1e6;
    icu::UnicodeString text;
    impl_->format->format(millis, text);
    std::string out;
    text.toUTF8String(out);
    if (memo) return impl_->byMinute.emplace(minute, std::move(out)).first->second;
    impl_->last = std::move(out);
    return impl_->last;
}

}  // namespace foundation
