/*
 * Turns header text into numbers that refuse rather than guess, and measures a transfer's pace in
 * back-to-back windows. Both header checks rest on ParseLeadingDecimal, which ignores whatever
 * follows the digits, so each decides for itself what may follow.
 */
#include "update/http_transfer.h"

#include <limits>

namespace launcher {

std::optional<std::uint64_t> ParseLeadingDecimal(std::wstring_view text) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        const auto digit = static_cast<std::uint64_t>(c - L'0');
        // Tested before multiplying, since unsigned overflow would wrap silently: after
        // 1844674407370955161 a final 5 still fits, a 6 does not.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

std::uint64_t ContentLengthValue(std::wstring_view header) {
    while (!header.empty() && (header.front() == L' ' || header.front() == L'\t')) header.remove_prefix(1);
    while (!header.empty() && (header.back() == L' ' || header.back() == L'\t')) header.remove_suffix(1);
    const std::optional<std::uint64_t> value = ParseLeadingDecimal(header);
    if (!value) return 0;
    // The parse stops at the first other character, so "12, 12" would otherwise pass as 12.
    for (const wchar_t c : header)
        if (c < L'0' || c > L'9') return 0;
    return *value;
}

bool ContentRangeStartsAt(std::wstring_view header, std::uint64_t offset) {
    const std::size_t space = header.find(L' ');
    if (space == std::wstring_view::npos) return false;
    const std::optional<std::uint64_t> start = ParseLeadingDecimal(header.substr(space + 1));
    return start && *start == offset;
}

SlowTransferWindow::SlowTransferWindow(Clock::duration length, Clock::time_point start)
    : length_(length), start_(start) {}

bool SlowTransferWindow::Accept(std::uint64_t bytes, Clock::time_point now) {
    bytes_ += bytes;
    const Clock::duration elapsed = now - start_;
    if (elapsed < length_) return true;
    // Rounded down: 60.9 seconds ask for 60 * 1024 = 61440 bytes.
    const auto seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    if (bytes_ < kMinBytesPerSecond * seconds) return false;
    // A surplus is not carried over; a refusal leaves the window as it was.
    start_ = now;
    bytes_ = 0;
    return true;
}

void SlowTransferWindow::Exclude(Clock::duration spent) {
    // Moving the start forward shortens the elapsed time and keeps the bytes counted.
    if (spent > Clock::duration::zero()) start_ += spent;
}

}  // namespace launcher
