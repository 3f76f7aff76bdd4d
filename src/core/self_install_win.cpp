/*
 * Swaps a staged launcher image into the place of the running one by renaming, and deletes the
 * image that a swap set aside. InstallStagedLauncher moves the running file to the path
 * OldLauncherImagePath gives and then moves the staged file in; RemoveOldLauncherImage clears that
 * same path.
 */
#include <windows.h>

#include <system_error>

#include "core/log.h"
#include "core/self_install.h"

namespace launcher {
namespace {

std::string SystemText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

}  // namespace

void RemoveOldLauncherImage(const std::filesystem::path& exePath) {
    const std::filesystem::path old = OldLauncherImagePath(exePath);
    std::error_code ec;
    if (old.empty()) return;
    if (std::filesystem::exists(std::filesystem::status(old, ec))) std::filesystem::remove(old, ec);
}

bool InstallStagedLauncher(const std::filesystem::path& exePath, const std::filesystem::path& stagedPath) {
    std::error_code ec;
    if (exePath.empty() || stagedPath.empty()) return false;
    if (!std::filesystem::exists(std::filesystem::status(stagedPath, ec))) return false;

    const std::filesystem::path old = OldLauncherImagePath(exePath);
    std::filesystem::remove(old, ec);
    // A running executable's name can be changed even though its content cannot.
    if (!MoveFileExW(exePath.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        log::Error("self update: cannot move the running image aside ({})", SystemText(GetLastError()));
        return false;
    }
    // No replace flag here: the move above has just vacated exePath, so a file found there fails
    // the step instead of being overwritten.
    if (!MoveFileExW(stagedPath.c_str(), exePath.c_str(), 0)) {
        log::Error("self update: cannot install the staged image ({})", SystemText(GetLastError()));
        // Tries to give the running image its own name back, so that a failed install still leaves
        // a launcher at exePath.
        MoveFileExW(old.c_str(), exePath.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace launcher
