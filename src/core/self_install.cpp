/*
 * Names the set-aside launcher image, extending the file name rather than adding a folder level.
 */
#include "core/self_install.h"

namespace launcher {

std::filesystem::path OldLauncherImagePath(const std::filesystem::path& exePath) {
    if (exePath.empty()) return {};
    std::filesystem::path old = exePath;
    old += L".old";
    return old;
}

}  // namespace launcher
