#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <string>

#include <fmt/chrono.h>

#include "screen/format.h"

using launcher::FormatBytes;
using launcher::FormatDuration;
using launcher::FormatRelativeTime;
using launcher::FormatSpeed;

namespace {

// 2024-03-10T12:00:00Z
constexpr std::int64_t kNow = 1710072000;

}  // namespace

TEST(FormatBytes, UnitsAndRounding) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00B"},
        {512, "512.00B"},
        {1023, "1023.00B"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        {1073741824, "1.00GB"},
        {1ull << 40, "1.00TB"},
        {1ull << 50, "1024.00TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216.00TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(FormatSpeed, BelowOneIsZero) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {0.5, "0B/s"},         {0.0, "0B/s"},           {-5.0, "0B/s"},
        {std::nan(""), "0B/s"}, {1.0, "1.00B/s"},        {1536.0, "1.50KB/s"},
        {1048576.0, "1.00MB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSpeed(c.rate), c.text) << c.rate;
}

TEST(FormatDuration, ClockTexts) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "--:--"},    {-3.0, "--:--"},      {std::nan(""), "--:--"}, {0.9, "00:00"},
        {59.99, "00:59"},  {125.0, "02:05"},     {3599.0, "59:59"},       {3600.0, "1:00:00"},
        {3725.0, "1:02:05"}, {359999.0, "99:59:59"}, {359999.5, "--:--"},   {360000.0, "--:--"},
        {std::numeric_limits<double>::infinity(), "--:--"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(FormatRelativeTime, AgesAndZones) {
    const struct {
        const char* date;
        const char* text;
    } cases[] = {
        {"2024-03-10T11:59:30Z", "az önce"},
        {"2024-03-10T11:00:01", "59 dakika önce"},
        {"2024-03-10T11:00:00", "1 saat önce"},
        {"2024-03-10T14:30:00+03:00", "30 dakika önce"},
        {"2024-03-10T07:00:00-05:00", "az önce"},
        {"2024-03-09T12:00:00", "1 gün önce"},
        {"2024-03-03T12:00:01", "6 gün önce"},
        {"2024-03-03T12:00:00", "03.03.2024"},
        {"2024-03-01T08:00:00", "01.03.2024"},
        {"2024-03-10T13:00:00Z", "az önce"},          // an hour in the future
        {"2024-03-10T11:59:01", "az önce"},           // 59 s
        {"2024-03-10T11:59:00", "1 dakika önce"},     // 60 s
        {"2024-03-10T14:00:00+03", "1 saat önce"},    // zone hours only
        // Offsets without the colon are hours and minutes.
        {"2024-03-10T14:30:00+0300", "30 dakika önce"},
        {"2024-03-10T07:00:00-0500", "az önce"},
        {"2024-03-10T14:00:00+0530", "3 saat önce"},
        {"2024-02-18T12:00:00-0500", "18.02.2024"},  // three weeks old, not hours
        // The zone shows in the age, never in the date shown for old items.
        {"2024-03-01T23:30:00-05:00", "01.03.2024"},
        // Fields out of their range carry over: month 13 of 2023 is January 2024.
        {"2023-13-01T00:00:00", "01.13.2023"},
        {"2024-02-38T12:00:00", "1 gün önce"},        // 38 February 2024 is 9 March
        {"2024-03-09T36:00:00", "az önce"},           // hour 36 of 9 March is noon of the 10th
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRelativeTime(c.date, kNow), c.text) << c.date;
}

TEST(FormatRelativeTime, FractionalSecondsAreNotAZone) {
    const struct {
        const char* date;
        const char* text;
    } cases[] = {
        {"2024-03-10T11:59:30.123Z", "az önce"},
        {"2024-03-10T11:00:00.5Z", "1 saat önce"},
        {"2024-03-10T14:30:00.250+03:00", "30 dakika önce"},
        {"2024-03-10T07:00:00.999999-05:00", "az önce"},
        {"2024-03-10T11:00:00.", "1 saat önce"},
        // Another character after the seconds is no sign: the time stays UTC.
        {"2024-03-10T11:00:00X05:00", "1 saat önce"},
        {"2024-03-10T11:00:00 +05:00", "1 saat önce"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRelativeTime(c.date, kNow), c.text) << c.date;
}

TEST(FormatRelativeTime, UnreadableTextComesBackUnchanged) {
    const char* const cases[] = {
        "",
        "dün",
        "2024-03-10T12:00",             // no seconds
        "2024-03-10",
        "1969-12-31T23:59:59Z",         // before 1970
        "1970-01-01T00:00:-1",          // carried to before 1970
        "1970-00-01T00:00:00",          // month 0 of 1970 is December 1969
        "3001-01-01T00:00:00",          // past the C runtime's last year
        "2147483648-01-01T00:00:00",    // too large for an int
        "2024-99999999999-01T00:00:00",
        "2024-03-10T12:00:99999999999",
        "2024-03-10T12:00:00+99999999999:00",
        "2024-03-10T12:00:00+03:99999999999",
        "-2147483649-01-01T00:00:00",
    };
    for (const char* date : cases) EXPECT_EQ(FormatRelativeTime(date, kNow), date) << date;
}

TEST(FormatRelativeTime, ExtremeFieldsStayDefined) {
    // Every field at the int limits: the result is some text, computed without overflow.
    EXPECT_EQ(FormatRelativeTime("2147483647-2147483647-2147483647T2147483647:2147483647:2147483647", kNow),
              "2147483647-2147483647-2147483647T2147483647:2147483647:2147483647");
    EXPECT_EQ(FormatRelativeTime("2024--2147483648--2147483648T-2147483648:-2147483648:-2147483648", kNow),
              "2024--2147483648--2147483648T-2147483648:-2147483648:-2147483648");
    // Huge zones move the moment far into the future ('-') or the past ('+').
    EXPECT_EQ(FormatRelativeTime("1970-01-01T00:00:00-2147483647:-2147483648", kNow), "az önce");
    EXPECT_EQ(FormatRelativeTime("1970-01-01T00:00:00+2147483647:2147483647", kNow), "01.01.1970");
    EXPECT_EQ(FormatRelativeTime("2024-03-10T12:00:00-2147483647:00", kNow), "az önce");
    EXPECT_EQ(FormatRelativeTime("2024-03-10T12:00:00Z", std::numeric_limits<std::int64_t>::max()), "10.03.2024");
    EXPECT_EQ(FormatRelativeTime("2024-03-10T12:00:00Z", std::numeric_limits<std::int64_t>::min()), "az önce");
}

TEST(FormatRelativeTime, LatestAcceptedMoment) {
    EXPECT_EQ(FormatRelativeTime("3000-12-31T23:59:59Z", kNow), "az önce");
    EXPECT_EQ(FormatRelativeTime("1970-01-01T00:00:00Z", kNow), "01.01.1970");
}

TEST(FormatRelativeTime, UsesTheSystemClock) {
    const auto now = std::chrono::system_clock::now();
    const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Ten minutes ago, written in UTC.
    const std::tm utc = fmt::gmtime(static_cast<std::time_t>(s - 600));
    EXPECT_EQ(FormatRelativeTime(fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", utc)), "10 dakika önce");
}

TEST(FormatRelativeTime, CarriesFieldsAsTheCRuntimeDoes) {
    // Away from the edges of the runtime's accepted range (1970 and 3000), the conversion
    // matches the C runtime's own for fields far outside their usual ranges.
    int compared = 0;
    for (int year : {1974, 1999, 2000, 2024, 2100, 2996})
        for (int month = -30; month <= 40; month += 7)
            for (int day = -70; day <= 100; day += 17)
                for (int hour : {-30, 0, 23, 50})
                    for (int minute : {-100, 0, 59, 200})
                        for (int second : {-4000, 0, 60, 100000}) {
                            std::tm fields{};
                            fields.tm_year = year - 1900;
                            fields.tm_mon = month - 1;
                            fields.tm_mday = day;
                            fields.tm_hour = hour;
                            fields.tm_min = minute;
                            fields.tm_sec = second;
                            const std::int64_t expected = _mkgmtime64(&fields);
                            ASSERT_NE(expected, -1);
                            const std::string date =
                                fmt::format("{}-{}-{}T{}:{}:{}Z", year, month, day, hour, minute, second);
                            // Exactly "expected": 59 s later is still "now", 60 s later a minute.
                            ASSERT_EQ(FormatRelativeTime(date, expected + 59), "az önce") << date;
                            ASSERT_EQ(FormatRelativeTime(date, expected + 60), "1 dakika önce") << date;
                            ++compared;
                        }
    EXPECT_GT(compared, 10000);
}
