#include "core/log.h"

#include <windows.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/chrono.h>

namespace launcher::log {
namespace {

struct LogState {
    std::mutex mutex;
    std::ofstream stream;
};

LogState& State() {
    static LogState state;
    return state;
}

std::string_view LevelName(Level level) {
    switch (level) {
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
        default: return "INFO";
    }
}

}  // namespace

std::string FormatLine(long long unixSeconds, Level level, std::string_view message) {
    std::string line;
    line.reserve(message.size() + 63);
    const std::tm utc = fmt::gmtime(static_cast<std::time_t>(unixSeconds));
    fmt::format_to(std::back_inserter(line), "[{:%H:%M:%S}] {:<5} {}\n", utc, LevelName(level), message);
    return line;
}

void Open(const std::filesystem::path& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::error_code ec;
    bool keepWhatIsThere = false;
    if (std::filesystem::exists(path, ec)) {
        std::filesystem::path previous = path;
        previous.replace_extension("prev.log");
        // The rename replaces an older previous log in one step. It fails while another
        // process holds the log, for example the launcher that has just started this one
        // after replacing itself: a truncation would then lose that run's lines, so this
        // run's lines follow them instead, and the older previous log stays as it was.
        keepWhatIsThere = !MoveFileExW(path.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (s.stream.is_open()) s.stream.close();
    // Text mode: the C runtime writes CR LF for each line feed. Its default sharing lets
    // the player (or support) read the file while the launcher runs.
    s.stream.open(path, keepWhatIsThere ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
}

void Close() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.stream.is_open()) s.stream.close();
}

void Write(Level level, std::string_view message) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string line = FormatLine(now.time_since_epoch().count(), level, message);
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.stream.is_open()) {
        s.stream.write(line.data(), static_cast<std::streamsize>(line.size()));
        s.stream.flush();
    }
    OutputDebugStringA(line.c_str());
}

}  // namespace launcher::log
