#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace launcher::log {

enum class Level : int { Info = 0, Warn = 1, Error = 2 };

// Moves an existing log aside to "<stem>.prev.log" and opens a fresh one; when the log
// cannot be moved (another process holds it), it is opened for appending instead. Lines
// written while no file is open still reach the debugger output.
void Open(const std::filesystem::path& path);
void Close();

// The one sink: formats the line with the time of day in UTC and the level, writes and
// flushes it and sends it to the debugger output, all under one lock.
void Write(Level level, std::string_view message);

// The line as Write formats it, for a given UTC time in seconds since 1970.
std::string FormatLine(long long unixSeconds, Level level, std::string_view message);

template <typename... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
    Write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void Warn(fmt::format_string<Args...> format, Args&&... args) {
    Write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
    Write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace launcher::log
