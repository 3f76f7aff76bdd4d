/*
 * Derives the staged launcher's path from the parts of the running executable's path, in the same
 * folder.
 */
#include "core/self_update.h"

namespace launcher {

std::filesystem::path StagedLauncherPath(const std::filesystem::path& exePath) {
    if (exePath.empty()) return {};
    std::filesystem::path name = exePath.stem();
    name += L"2";
    name += exePath.extension();
    return exePath.parent_path() / name;
}

}  // namespace launcher
