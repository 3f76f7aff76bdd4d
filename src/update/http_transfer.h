#pragma once

// The rules a download applies to what the server answers, apart from the platform calls.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher {

// The decimal number at the start of text (at least one digit, no sign); none when text does
// not start with a digit or the number does not fit in 64 bits.
std::optional<std::uint64_t> ParseLeadingDecimal(std::wstring_view text);

// A Content-Length value as the expected body length: 0 when absent or not a plain number.
std::uint64_t ContentLengthValue(std::wstring_view header);

// Whether a 206 answer continues at offset: the number after the first space of its
// Content-Range ("bytes 100-199/200") must be exactly offset. The unsatisfied form
// ("bytes */200"), a missing space or a missing number refuse the resume.
bool ContentRangeStartsAt(std::wstring_view header, std::uint64_t offset);

// Ends a transfer that keeps trickling: once a window has lasted at least its length, it must
// have brought 1024 bytes for every whole second it lasted, and then a new window begins.
class SlowTransferWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t kMinBytesPerSecond = 1024;

    SlowTransferWindow(Clock::duration length, Clock::time_point start);

    // Counts bytes that arrived at now; false when the window just closed too short of data.
    bool Accept(std::uint64_t bytes, Clock::time_point now);

    // Leaves out time that was not the transfer's own (the caller busy between reads).
    void Exclude(Clock::duration spent);

private:
    Clock::duration length_;
    Clock::time_point start_;
    std::uint64_t bytes_ = 0;
};

}  // namespace launcher
