#pragma once

#include <filesystem>

namespace launcher {

// Puts a finished temporary file in place of the target: a rename that replaces the target
// (a move to another volume allowed), else, when the target cannot be replaced that way
// (another process holds it open), a copy over it. The temporary file is gone afterwards
// either way. True when the target now holds the temporary file's bytes.
bool ReplaceWithTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Copies the file over the target, replacing it (std::filesystem::copy_file refuses to
// overwrite with this standard library). True when the copy is complete.
bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace launcher
