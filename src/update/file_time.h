#pragma once

#include <cstdint>
#include <filesystem>

namespace launcher {

// Windows file times: 100 ns units since 1601-01-01 UTC, read from the file's attributes
// (the standard library's last_write_time only has whole seconds here).
inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// The file's last-write time; false when its attributes cannot be read.
bool ReadLastWriteTime(const std::filesystem::path& path, std::uint64_t& out);

// The current time in the same units.
std::uint64_t CurrentFileTime();

}  // namespace launcher
