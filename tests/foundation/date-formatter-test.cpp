/*
 * Checks the text a DateFormatter gives for fixed instants under different time zones and locale
 * variables. Both settings belong to the whole process, so each test sets the zone first and
 * creates its formatter afterwards, and the fixture restores the host's zone at the end.
 */
#include "platform/foundation/date_formatter.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>

#include "tests/support/locale_environment.h"

using foundation::DateFormatter;

namespace {

// Runs each case in a fixed zone, then puts the process's zone back.
class DateFormatterInZone : public ::testing::Test {
  protected:
    void useZone(const char* zone) {
        // ICU takes ownership of the zone passed to adoptDefault, so nothing is deleted here. An
        // unknown name gives a GMT zone and not null, so a misspelt one shows up as wrong hours.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    void TearDown() override { icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone()); }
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
