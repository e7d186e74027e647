#include "platform/foundation/date_formatter.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/icu_library.h"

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

// The milliseconds ICU is given for `date`. The plain path takes its fields from the same
// number, so both round a fraction of a millisecond alike.
double millisecondsOf(const timespec& date) {
    return static_cast<double>(date.tv_sec) * 1000.0 + date.tv_nsec / 1e6;
}

// The locale that names the words: LC_ALL, LC_TIME or LANG, the first that is set and not
// empty; empty when none is.
std::string_view localeNameForDates() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

bool namesPOSIXLocale(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") ||
           name.starts_with("POSIX.");
}

// ---- The listing pattern without ICU

constexpr char kPlainPattern[] = "MMM dd, yyyy HH:mm";
constexpr std::array<const char*, 12> kEnglishMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr double kMillisPerDay = 86400000.0;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// ICU's calendar is Julian before October 1582 and a year of five digits is wider: the plain
// path writes the years between.
constexpr double kFirstPlainMillis = daysFromCivil(1583, 1, 1) * kMillisPerDay;
constexpr double kEndPlainMillis = daysFromCivil(10000, 1, 1) * kMillisPerDay;

// The locales whose words for the listing pattern are these: the POSIX ones, which ICU is
// given as en_US_POSIX, and en_US in any codeset.
bool wordsArePlainEnglish(std::string_view locale) {
    if (namesPOSIXLocale(locale)) return true;
    return (locale == "en_US" || locale.starts_with("en_US.")) &&
           locale.find('@') == std::string_view::npos;
}

// The names of UTC that ICU takes as they stand: a zone so named has offset zero at every
// instant, in ICU's data and the system's alike.
bool namesUTC(std::string_view zone) {
    static constexpr std::string_view kNames[] = {
        "UTC",  "Etc/UTC",  "UCT", "Etc/UCT", "Universal", "Etc/Universal",
        "Zulu", "Etc/Zulu", "GMT", "Etc/GMT", "Greenwich", "Etc/Greenwich"};
    for (std::string_view name : kNames)
        if (zone == name) return true;
    return false;
}

// True when the process's time zone has offset zero at every instant. ICU finds the zone as
// this does: TZ (an empty one is its unknown zone, at offset zero), else the name of the zone
// file that /etc/localtime links to.
bool zoneIsUTC() {
    if (const char* tz = std::getenv("TZ")) {
        std::string_view name = tz;
        if (name.starts_with(':')) name.remove_prefix(1);
        return name.empty() || namesUTC(name);
    }
    char target[512];
    const ssize_t length = ::readlink("/etc/localtime", target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return false;
    const std::string_view link(target, static_cast<size_t>(length));
    constexpr std::string_view kZoneFolder = "/zoneinfo/";
    const size_t at = link.find(kZoneFolder);
    return at != std::string_view::npos && namesUTC(link.substr(at + kZoneFolder.size()));
}

void appendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// Writes `millis` in the listing pattern at offset zero, with the fields ICU's calendar takes
// from it (its day by a floating division, its time by truncating what is left); false for
// the years the plain path does not write.
bool writePlainDate(double millis, std::string& out) {
    if (!(millis >= kFirstPlainMillis && millis < kEndPlainMillis)) return false;
    const double day = std::floor(millis / kMillisPerDay);
    const int32_t millisInDay = static_cast<int32_t>(millis - day * kMillisPerDay);
    const int32_t minutes = millisInDay / 60000;

    // The civil date of `day` (days from 1970-01-01).
    const int64_t shifted = static_cast<int64_t>(day) + 719468;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // from March
    const int dayOfMonth = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));

    out.clear();
    out += kEnglishMonths[static_cast<size_t>(month - 1)];
    out += ' ';
    appendTwoDigits(out, dayOfMonth);
    out += ", ";
    appendTwoDigits(out, year / 100);
    appendTwoDigits(out, year % 100);
    out += ' ';
    appendTwoDigits(out, minutes / 60);
    out += ':';
    appendTwoDigits(out, minutes % 60);
    return true;
}

// ---- ICU

// The locale ICU writes dates in: the one named by the environment, with its own words. Where
// none is named, or the C locale, or one whose language ICU holds no words for, English: ICU
// would otherwise write month numbers ("M12").
std::string localeForDates(const IcuFunctions& icu) {
    const std::string english = "en_US_POSIX";
    const std::string_view named = localeNameForDates();
    if (namesPOSIXLocale(named)) return english;
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        icu.canonicalizeLocale(std::string(named).c_str(), canonical, sizeof canonical, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof canonical))
        return english;
    // The language is the name up to its first separator, as ICU's locales read it.
    auto language = [](std::string_view name) { return name.substr(0, name.find_first_of("_@.")); };
    const std::string_view wanted = language(canonical);
    if (wanted.empty() || wanted.size() >= ULOC_LANG_CAPACITY) return english;
    const int32_t count = icu.countDateLocales();
    for (int32_t i = 0; i < count; ++i)
        if (const char* available = icu.dateLocale(i); available && language(available) == wanted)
            return canonical;
    return english;
}

// An ICU date format for `pattern` in the environment's locale and ICU's default zone; null
// when ICU is missing or refuses the pattern.
UDateFormat* openIcuFormat(const IcuFunctions& icu, const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string units(pattern.size(), u'\0');
    int32_t length = 0;
    icu.fromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, pattern.data(),
                 static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) return nullptr;
    UDateFormat* format =
        icu.openDateFormat(UDAT_PATTERN, UDAT_PATTERN, localeForDates(icu).c_str(), nullptr, -1,
                           units.data(), length, &status);
    if (U_FAILURE(status)) {
        if (format) icu.closeDateFormat(format);
        return nullptr;
    }
    return format;
}

std::string icuText(const IcuFunctions& icu, UDateFormat* format, double millis) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string units(64, u'\0');
    int32_t length = icu.formatDate(format, millis, units.data(),
                                    static_cast<int32_t>(units.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.resize(static_cast<size_t>(length));
        status = U_ZERO_ERROR;
        length = icu.formatDate(format, millis, units.data(), length, nullptr, &status);
    }
    std::string out;
    if (U_FAILURE(status)) return out;
    // Up to three bytes per UTF-16 unit.
    out.resize(static_cast<size_t>(length) * 3);
    int32_t bytes = 0;
    icu.toUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, units.data(), length, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(bytes) : 0);
    return out;
}

}  // namespace

struct DateFormatter::Impl {
    std::string pattern;
    bool memoByMinute = false;
    bool decided = false;
    // The listing pattern in English words at offset zero, written without ICU.
    bool plain = false;
    // ICU's format, opened at the first date the plain path does not write.
    const IcuFunctions* icu = nullptr;
    UDateFormat* format = nullptr;
    bool icuMissing = false;
    std::unordered_map<int64_t, std::string> byMinute;
    std::string last;

    ~Impl() {
        if (format) icu->closeDateFormat(format);
    }

    bool openIcu() {
        if (format || icuMissing) return format != nullptr;
        icu = icuFunctions();
        format = icu ? openIcuFormat(*icu, pattern) : nullptr;
        icuMissing = format == nullptr;
        return format != nullptr;
    }
};

DateFormatter::DateFormatter(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
    impl_->pattern = pattern;
    impl_->memoByMinute = !patternShowsSecondsOrLess(pattern);
}

DateFormatter::~DateFormatter() = default;

const std::string& DateFormatter::stringFromDate(const timespec& date) {
    Impl& impl = *impl_;
    if (!impl.decided) {
        // From the environment as it is at the first date.
        impl.plain = impl.pattern == kPlainPattern && wordsArePlainEnglish(localeNameForDates()) &&
                     zoneIsUTC();
        impl.decided = true;
    }
    const double millis = millisecondsOf(date);
    if (impl.plain && writePlainDate(millis, impl.last)) return impl.last;
    if (!impl.openIcu()) {
        impl.last.clear();
        return impl.last;
    }
    const int64_t seconds = date.tv_sec;
    const bool memo = impl.memoByMinute && seconds >= kWholeMinuteOffsetsSince;
    const int64_t minute = seconds / 60;
    if (memo) {
        auto it = impl.byMinute.find(minute);
        if (it != impl.byMinute.end()) return it->second;
    }
    std::string out = icuText(*impl.icu, impl.format, millis);
    if (memo) return impl.byMinute.emplace(minute, std::move(out)).first->second;
    impl.last = std::move(out);
    return impl.last;
}

}  // namespace foundation
