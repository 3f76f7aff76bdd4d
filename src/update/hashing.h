#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// A BLAKE3 digest at its default length; compared byte for byte.
using Digest = std::array<std::uint8_t, 32>;

// BLAKE3 of the whole buffer.
Digest Blake3Digest(const std::vector<std::uint8_t>& bytes);

// Streams the file through the hasher; out is written only on success. A missing file
// and a read error both answer false.
bool HashFileBlake3(const std::filesystem::path& path, Digest& out);

// 64 lower-case hexadecimal digits, high nibble first.
std::string DigestToHex(const Digest& digest);

// Exactly 64 hexadecimal digits in either case; out may hold a prefix on failure.
bool ParseDigestHex(std::string_view text, Digest& out);

// Whether a '/'-separated relative path (UTF-8 bytes) may be written below the
// installation folder on Windows.
bool IsSafeRelativePath(std::string_view path);

// A bare file name of the installation folder that ends in ".exe", ".EXE" or ".Exe".
bool IsSafeExecutableName(std::string_view name);

}  // namespace launcher
