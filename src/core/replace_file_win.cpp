/*
 * Puts files in place with Win32 calls: ReplaceWithTemporary moves and falls back to copying,
 * while CopyFileOver only copies and keeps its source.
 */
#include <windows.h>

#include "core/replace_file.h"

namespace launcher {

bool ReplaceWithTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        return true;
    }
    // FALSE allows overwriting an existing target.
    const bool copied = CopyFileW(temporary.c_str(), target.c_str(), FALSE) != FALSE;
    DeleteFileW(temporary.c_str());
    return copied;
}

bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& target) {
    return CopyFileW(from.c_str(), target.c_str(), FALSE) != FALSE;
}

}  // namespace launcher
