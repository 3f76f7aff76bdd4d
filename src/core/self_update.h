#pragma once

#include <filesystem>

namespace launcher {

// Where a delivered launcher waits beside the running one until the next start: the
// executable's stem with "2" appended, its extension kept (Start.exe -> Start2.exe,
// my.start.exe -> my.start2.exe, Start -> Start2). An empty path gives an empty path.
std::filesystem::path StagedLauncherPath(const std::filesystem::path& exePath);

}  // namespace launcher
