#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

// Short display texts for sizes, speeds, durations and news dates. Pure; never fail.

// "512.00B", "1.50KB" ... up to "TB", steps of 1024.
std::string FormatBytes(std::uint64_t bytes);

// As FormatBytes with "/s" appended; below 1 byte per second "0B/s".
std::string FormatSpeed(double bytesPerSecond);

// "mm:ss" below an hour, "h:mm:ss" up to 99:59:59, else "--:--".
std::string FormatDuration(double seconds);

// The age of a feed date ("2024-03-10T11:00:00+03:00") in Turkish, or the date itself
// when it is a week old or more; text that is not such a date comes back unchanged.
std::string FormatRelativeTime(std::string_view date);

// The same against a given "now" in seconds since 1970 (UTC).
std::string FormatRelativeTime(std::string_view date, std::int64_t nowUnixSeconds);

}  // namespace launcher
