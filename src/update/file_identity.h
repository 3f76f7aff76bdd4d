#pragma once

#include <filesystem>

namespace launcher {

// Whether both paths name one existing file, by the identity the file system reports
// (volume and file index), so that differently spelt paths and links still match. False
// when either does not exist or cannot be opened for a query.
bool IsSameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace launcher
