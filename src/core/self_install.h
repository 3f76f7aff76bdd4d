#pragma once

#include <filesystem>

namespace launcher {

// The previous launcher image after a replacement: the executable's whole file name with
// ".old" appended (Start.exe -> Start.exe.old). An empty path gives an empty path.
std::filesystem::path OldLauncherImagePath(const std::filesystem::path& exePath);

// Deletes the moved-aside image of an earlier replacement, when there is one; a failure is
// left for the next start.
void RemoveOldLauncherImage(const std::filesystem::path& exePath);

// Moves the running image aside under its ".old" name and the staged launcher into its
// place. True only when the staged file now stands at exePath; otherwise the running
// image is back under its own name and the staged file stays for the next start.
bool InstallStagedLauncher(const std::filesystem::path& exePath, const std::filesystem::path& stagedPath);

}  // namespace launcher
