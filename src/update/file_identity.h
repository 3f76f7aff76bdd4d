#pragma once

#include <filesystem>

namespace launcher {

// Whether both paths name one existing file, by the identity the file system reports
// (volume and file index), so that differently spelt paths and links still match. False
// when either does not exist or cannot be opened for a query.
bool IsSameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The file's name as the file system keeps it (its long form, when the path spells a
// short one); the path's own file name when the file cannot be found.
std::filesystem::path LongFileName(const std::filesystem::path& path);

}  // namespace launcher
