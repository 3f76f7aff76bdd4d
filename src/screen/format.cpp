#include "screen/format.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <optional>

#include <fmt/format.h>

namespace launcher {
namespace {

constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};

// The value is scaled once past "B" before the loop, so 1048575 bytes stay "KB" and
// round to 1024.00KB rather than moving on to "MB".
std::string ScaledSize(double value) {
    std::size_t unit = 0;
    if (value >= 1024.0) {
        value /= 1024.0;
        unit = 1;
        while (value >= 1024.0 && unit + 1 < kUnits.size()) {
            value /= 1024.0;
            ++unit;
        }
    }
    return fmt::format("{:.2f}{}", value, kUnits[unit]);
}

// ---- Reading a feed date --------------------------------------------------------------
//
// The layout is year-month-dayThour:minute:second, optionally followed by a fraction of
// a second and a zone ("Z", "+hh:mm", "-hh:mm", "+hhmm", "+hh"). Each number is read as the C
// library's "%d" reads it (leading white space, an optional sign, digits), but into a
// 64-bit value that must fit an int: a number that does not makes the date unreadable
// instead of undefined.

struct ParsedDate {
    int fields = 0;  // numbers read in order: year .. second, then zone hours and minutes
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool zoneRead = false;
    char zoneSign = '+';
    std::int64_t zoneHours = 0, zoneMinutes = 0;
    int zoneFields = 0;
};

enum class Scan { Ok, Missing, TooLarge };

class DateScanner {
public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    // digits, when given, receives how many digits the number had.
    Scan Number(std::int64_t& out, int* digits = nullptr) {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
        bool negative = false;
        std::size_t p = pos_;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
        if (p >= text_.size() || !IsDigit(text_[p])) return Scan::Missing;
        const std::size_t firstDigit = p;
        const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
        std::int64_t value = 0;
        for (; p < text_.size() && IsDigit(text_[p]); ++p) {
            value = value * 10 + (text_[p] - '0');
            if (value > limit) return Scan::TooLarge;
        }
        if (digits != nullptr) *digits = static_cast<int>(p - firstDigit);
        pos_ = p;
        out = negative ? -value : value;
        return Scan::Ok;
    }

    bool Literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // ".123": a fraction of a second is not part of the zone.
    void SkipFraction() {
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsDigit(text_[pos_ + 1])) {
            ++pos_;
            while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        }
    }

    // Only '+' and '-' start a zone offset; "Z", the end of the text or anything else
    // means the time is UTC.
    bool ZoneSign(char& sign) {
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            sign = text_[pos_++];
            return true;
        }
        return false;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads the date part; false when a number was too large to be read at all.
bool ScanDateTime(DateScanner& s, ParsedDate& d) {
    std::int64_t* const fields[] = {&d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second};
    const char separators[] = {'-', '-', 'T', ':', ':'};
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && !s.Literal(separators[i - 1])) return true;
        const Scan r = s.Number(*fields[i]);
        if (r == Scan::TooLarge) return false;
        if (r == Scan::Missing) return true;
        d.fields = i + 1;
    }
    return true;
}

bool ScanZone(DateScanner& s, ParsedDate& d) {
    s.SkipFraction();
    if (!s.ZoneSign(d.zoneSign)) return true;
    d.zoneRead = true;
    int digits = 0;
    Scan r = s.Number(d.zoneHours, &digits);
    if (r == Scan::TooLarge) return false;
    if (r == Scan::Missing) return true;
    d.zoneFields = 1;
    if (digits == 4) {
        // "+0300": hours and minutes without the colon (read as 300 hours otherwise).
        d.zoneMinutes = d.zoneHours % 100;
        d.zoneHours /= 100;
        d.zoneFields = 2;
        return true;
    }
    if (!s.Literal(':')) return true;
    r = s.Number(d.zoneMinutes);
    if (r == Scan::TooLarge) return false;
    if (r == Scan::Ok) d.zoneFields = 2;
    return true;
}

std::optional<ParsedDate> ParseDate(std::string_view text) {
    DateScanner scanner(text);
    ParsedDate d;
    if (!ScanDateTime(scanner, d)) return std::nullopt;
    if (d.fields == 6 && !ScanZone(scanner, d)) return std::nullopt;
    return d;
}

// Days from 1970-01-01 to the first of the month (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The latest moment the C runtime's UTC conversion accepts: 3000-12-31T23:59:59.
constexpr std::int64_t kLatestUnixSeconds = 32535215999;

// UTC fields to seconds since 1970 the way the C runtime's UTC conversion does it:
// fields out of their range carry over (month 13 is January of the next year, second
// 60 the next minute), and a result before 1970 or after the year 3000 fails. Every
// input fits an int, so nothing here can overflow 64 bits.
std::optional<std::int64_t> UtcToUnixSeconds(const ParsedDate& d) {
    const std::int64_t monthIndex = d.month - 1;
    std::int64_t yearCarry = monthIndex / 12;
    std::int64_t month0 = monthIndex % 12;
    if (month0 < 0) {
        month0 += 12;
        --yearCarry;
    }
    const std::int64_t days = DaysFromCivil(d.year + yearCarry, month0 + 1) + (d.day - 1);
    const std::int64_t seconds = days * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
    if (seconds < 0 || seconds > kLatestUnixSeconds) return std::nullopt;
    return seconds;
}

std::string AgeText(std::int64_t age, const ParsedDate& d) {
    if (age < 60) return "az önce";
    if (age < 3600) return fmt::format("{} dakika önce", age / 60);
    if (age < 86400) return fmt::format("{} saat önce", age / 3600);
    if (age < 604800) return fmt::format("{} gün önce", age / 86400);
    return fmt::format("{:02}.{:02}.{}", d.day, d.month, d.year);
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) { return ScaledSize(static_cast<double>(bytes)); }

std::string FormatSpeed(double bytesPerSecond) {
    // Written so that a NaN rate also counts as nothing moving.
    if (!(bytesPerSecond >= 1.0)) return "0B/s";
    return ScaledSize(bytesPerSecond) + "/s";
}

std::string FormatDuration(double seconds) {
    // Written so that a NaN estimate also shows as unknown.
    if (!(seconds > 0.0 && seconds <= 359999.0)) return "--:--";
    const auto s = static_cast<std::int64_t>(seconds);
    if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

std::string FormatRelativeTime(std::string_view date, std::int64_t nowUnixSeconds) {
    const std::optional<ParsedDate> d = ParseDate(date);
    if (!d || d->fields < 6 || d->year < 1970) return std::string(date);
    std::optional<std::int64_t> when = UtcToUnixSeconds(*d);
    if (!when) return std::string(date);
    std::int64_t time = *when;
    if (d->zoneRead && d->zoneFields >= 1) {
        const std::int64_t offset = d->zoneHours * 3600 + d->zoneMinutes * 60;
        time += d->zoneSign == '-' ? offset : -offset;
    }
    // time lies within about 2^43 of 0 (an int-sized zone offset at most); with now kept
    // to 2^50 the difference cannot overflow.
    const std::int64_t now = std::clamp<std::int64_t>(nowUnixSeconds, 0, std::int64_t{1} << 50);
    return AgeText(now - time, *d);
}

std::string FormatRelativeTime(std::string_view date) {
    const auto now = std::chrono::system_clock::now();
    return FormatRelativeTime(date, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

}  // namespace launcher
