#include "platform/foundation/date_formatter.h"

#include <gtest/gtest.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/locale_environment.h"
#include "tests/support/time_zone_environment.h"

using foundation::DateFormatter;

namespace {

// Runs each case in a fixed zone, then puts the process's zone back.
class DateFormatterInZone : public ::testing::Test {
  protected:
    void useZone(const char* zone) { environment_.set(zone); }

  private:
    TimeZoneEnvironment environment_;
};

timespec at(int64_t seconds) {
    timespec t{};
    t.tv_sec = seconds;
    return t;
}

}  // namespace

TEST_F(DateFormatterInZone, PrintsMonthDayYearAndTwentyFourHourTime) {
    useZone("UTC");
    DateFormatter dates("MMM dd, yyyy HH:mm");
    EXPECT_EQ(dates.stringFromDate(at(1700000000)), "Nov 14, 2023 22:13");
    EXPECT_EQ(dates.stringFromDate(at(0)), "Jan 01, 1970 00:00");
    // The last second of a leap day: its 59 seconds are cut off, not rounded up into March.
    EXPECT_EQ(dates.stringFromDate(at(1709251199)), "Feb 29, 2024 23:59");
}

TEST_F(DateFormatterInZone, FollowsTheCurrentTimeZone) {
    useZone("Asia/Kolkata");  // a half-hour offset
    DateFormatter dates("MMM dd, yyyy HH:mm");
    // This instant is 22:13 in UTC; adding 5:30 carries it past midnight to 03:43 on the 15th.
    EXPECT_EQ(dates.stringFromDate(at(1700000000)), "Nov 15, 2023 03:43");
}

TEST_F(DateFormatterInZone, GivesEachInstantItsOwnMinuteWhenManyShareOneFormatter) {
    useZone("UTC");
    DateFormatter dates("MMM dd, yyyy HH:mm");
    // Seconds 0 and 59 of one minute, then the next minute: reuse must not blur minutes.
    EXPECT_EQ(dates.stringFromDate(at(1700000000 - 20)), "Nov 14, 2023 22:13");
    // 1700000000 falls at 22:13:20, so adding 39 gives 22:13:59 and adding 40 gives 22:14:00. The
    // last call goes back to 22:12:59, so a reused minute has to be checked at both of its ends.
    EXPECT_EQ(dates.stringFromDate(at(1700000000 + 39)), "Nov 14, 2023 22:13");
    EXPECT_EQ(dates.stringFromDate(at(1700000000 + 40)), "Nov 14, 2023 22:14");
    EXPECT_EQ(dates.stringFromDate(at(1700000000 - 21)), "Nov 14, 2023 22:12");
}

TEST_F(DateFormatterInZone, FormatsOldDatesInZonesWithOffsetsOfSeconds) {
    // Monrovia kept an offset of -0:44:30 until 1972.
    useZone("Africa/Monrovia");
    DateFormatter dates("MMM dd, yyyy HH:mm");
    // Second 0 is 23:15:30 local time, so the local minute turns at second 30. Reusing a text for
    // a whole UTC minute would give 31 the wrong minute.
    EXPECT_EQ(dates.stringFromDate(at(0)), "Dec 31, 1969 23:15");
    EXPECT_EQ(dates.stringFromDate(at(29)), "Dec 31, 1969 23:15");
    EXPECT_EQ(dates.stringFromDate(at(31)), "Dec 31, 1969 23:16");
}

TEST_F(DateFormatterInZone, WritesMonthsAsWordsWhateverTheEnvironmentNames) {
    useZone("UTC");
    LocaleEnvironment environment;
    // LC_ALL comes before LC_TIME and LC_TIME before LANG; the first that is set and not empty
    // decides. "C" in LC_ALL therefore keeps English even though LANG names German. The French
    // text is split into two literals because the c would otherwise be read as part of the hex
    // escape.
    const struct {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Dec 05, 2020 15:04"},
        {"", "", "", "Dec 05, 2020 15:04"},
        {nullptr, nullptr, "C", "Dec 05, 2020 15:04"},
        {nullptr, nullptr, "POSIX", "Dec 05, 2020 15:04"},
        {nullptr, nullptr, "C.UTF-8", "Dec 05, 2020 15:04"},
        {nullptr, nullptr, "xx_YY.UTF-8", "Dec 05, 2020 15:04"},  // a language without words
        {nullptr, nullptr, "de_DE.UTF-8", "Dez. 05, 2020 15:04"},
        {nullptr, nullptr, "fr_FR",
         "d\xc3\xa9"
         "c. 05, 2020 15:04"},
        {"", "", "de_DE.UTF-8", "Dez. 05, 2020 15:04"},  // empty variables count as unset
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8",
         "d\xc3\xa9"
         "c. 05, 2020 15:04"},
        {"de_DE.UTF-8", "fr_FR.UTF-8", "C", "Dez. 05, 2020 15:04"},
        {"C", nullptr, "de_DE.UTF-8", "Dec 05, 2020 15:04"},
    };
    for (const auto& c : cases) {
        environment.set(c.lcAll, c.lcTime, c.lang);
        // Created after the variables are set, so no month words carry over from the previous
        // case.
        DateFormatter dates("MMM dd, yyyy HH:mm");
        EXPECT_EQ(dates.stringFromDate(at(1607180640)), c.text)
            << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
            << " LC_TIME=" << (c.lcTime ? c.lcTime : "(unset)")
            << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

namespace {

// What ICU itself writes for `date` in the listing pattern: `format` is made in the locale
// whose words are expected, and takes ICU's default zone as it is when it is made.
std::string icuListingText(icu::SimpleDateFormat& format, const timespec& date) {
    icu::UnicodeString text;
    format.format(static_cast<double>(date.tv_sec) * 1000.0 + date.tv_nsec / 1e6, text);
    std::string out;
    return text.toUTF8String(out);
}

// The first and the last moment of every hour of the first and the last day of every month,
// in years from the first the plain path writes to the last, around the Unix epoch, leap
// years and the 32-bit end; the last moments also with the fractions of a millisecond that
// ICU's floating-point day may round into the next day. And the moments just outside.
std::vector<timespec> momentsOfEveryMonthAndHour() {
    std::vector<timespec> moments;
    for (int year : {1583, 1600, 1899, 1900, 1969, 1970, 2000, 2024, 2038, 2100, 9999}) {
        for (int month = 0; month < 12; ++month) {
            for (int hour = 0; hour < 24; ++hour) {
                tm first{};
                first.tm_year = year - 1900;
                first.tm_mon = month;
                first.tm_mday = 1;
                first.tm_hour = hour;
                moments.push_back(timespec{timegm(&first), 0});
                tm last{};
                last.tm_year = year - 1900;
                last.tm_mon = month + 1;
                last.tm_mday = 0;  // the month's last day
                last.tm_hour = hour;
                last.tm_min = 59;
                last.tm_sec = 59;
                const time_t end = timegm(&last);
                for (long fraction : {0L, 999000000L, 999999000L, 999999999L})
                    moments.push_back(timespec{end, fraction});
            }
        }
    }
    tm edge{};
    edge.tm_year = 1583 - 1900;
    edge.tm_mday = 1;
    moments.push_back(timespec{timegm(&edge) - 1, 999999999});
    edge.tm_year = 10000 - 1900;
    moments.push_back(timespec{timegm(&edge), 0});
    moments.push_back(timespec{-1, 500000000});
    return moments;
}

}  // namespace

// The listing pattern is written without ICU where the words are English and the offset is
// zero at every instant; elsewhere ICU writes it. Either way the text must be ICU's, for
// every zone name and locale name the plain path takes and those next to them it leaves.
TEST(DateFormatterText, IsICUsForEveryMonthHourZoneAndLocaleOfTheListingPattern) {
    TimeZoneEnvironment zone;
    LocaleEnvironment environment;
    const std::vector<timespec> moments = momentsOfEveryMonthAndHour();
    auto compare = [&](const char* zoneName, const char* lang, const icu::Locale& words,
                       const std::vector<timespec>& at) {
        zone.set(zoneName);
        environment.set(nullptr, nullptr, lang);
        foundation::DateFormatter dates("MMM dd, yyyy HH:mm");
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat icuFormat(icu::UnicodeString("MMM dd, yyyy HH:mm"), words, status);
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        size_t wrong = 0;
        for (const timespec& date : at) {
            const std::string expected = icuListingText(icuFormat, date);
            if (dates.stringFromDate(date) != expected && ++wrong <= 3)
                ADD_FAILURE() << "TZ=" << (zoneName ? zoneName : "(unset)")
                              << " LANG=" << (lang ? lang : "(unset)") << " at " << date.tv_sec
                              << " s + " << date.tv_nsec << " ns: " << dates.stringFromDate(date)
                              << ", ICU writes " << expected;
        }
    };
    const icu::Locale posix("en_US_POSIX");
    // Every name of UTC, and the system's own zone, with the words of the C locale.
    for (const char* name : {static_cast<const char*>(nullptr), "UTC", ":UTC", "", ":", "Etc/UTC",
                             "UCT", "Etc/UCT", "Universal", "Etc/Universal", "Zulu", "Etc/Zulu",
                             "GMT", "Etc/GMT", "Greenwich", "Etc/Greenwich"})
        compare(name, nullptr, posix, moments);
    // Every English locale name in UTC.
    for (const char* lang : {"C", "POSIX", "C.UTF-8", "POSIX.UTF-8", "en_US", "en_US.UTF-8",
                             "en_US.utf8", "en_US.ISO-8859-1"}) {
        const bool posixWords = lang[0] == 'C' || lang[0] == 'P';
        compare("UTC", lang, posixWords ? posix : icu::Locale::createCanonical(lang), moments);
    }
    // Zones and locales next to them, which ICU writes: every twelfth moment is enough.
    std::vector<timespec> some;
    for (size_t i = 0; i < moments.size(); i += 12) some.push_back(moments[i]);
    for (const char* name : {"Asia/Kolkata", "America/New_York", "Africa/Monrovia", "posix/UTC",
                             "right/UTC", "UTC0", "Etc/GMT+5", "EST5EDT"})
        compare(name, nullptr, posix, some);
    for (const char* lang : {"en_GB.UTF-8", "en_US.UTF-8@euro", "de_DE.UTF-8", "fr_FR"})
        compare("UTC", lang, icu::Locale::createCanonical(lang), some);
}
