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
// and a read error both answer false. A large file is hashed by several threads at once,
// each reading and hashing its own part of BLAKE3's tree.
bool HashFileBlake3(const std::filesystem::path& path, Digest& out);

// An open folder whose files the hasher opens by their bare names: under Wine, opening a
// file by its full path costs the one server that every process shares a walk along the
// whole path, more than the rest of hashing a small file.
class HashFolder {
public:
    explicit HashFolder(const std::filesystem::path& folder);
    ~HashFolder();
    HashFolder(const HashFolder&) = delete;
    HashFolder& operator=(const HashFolder&) = delete;
    bool IsOpen() const { return handle_ != nullptr; }

private:
    friend class HashInput;
    void* handle_ = nullptr;
};

// HashFileBlake3 of the file of that name (no separator in it) in the folder.
bool HashFileBlake3(const HashFolder& folder, std::wstring_view name, Digest& out);

// Files from this size on are hashed on several threads.
inline constexpr std::uint64_t kParallelHashMinSize = 4u << 20;

// 64 lower-case hexadecimal digits, high nibble first.
std::string DigestToHex(const Digest& digest);

// Exactly 64 hexadecimal digits in either case; out may hold a prefix on failure.
bool ParseDigestHex(std::string_view text, Digest& out);

// Whether a '/'-separated relative path (UTF-8 bytes) may be written below the
// installation folder on Windows.
bool IsSafeRelativePath(std::string_view path);

// A bare file name of the installation folder that ends in ".exe", ".EXE" or ".Exe".
bool IsSafeExecutableName(std::string_view name);

// An open file that the hasher reads at any offset; several readers of one file may read
// at once. Opened with read and write sharing, so a file in use elsewhere still hashes.
class HashInput {
public:
    HashInput() = default;
    explicit HashInput(const std::filesystem::path& path);
    HashInput(const HashFolder& folder, std::wstring_view name);
    ~HashInput();
    HashInput(HashInput&& other) noexcept;
    HashInput& operator=(HashInput&& other) noexcept;
    HashInput(const HashInput&) = delete;
    HashInput& operator=(const HashInput&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    bool Size(std::uint64_t& size) const;
    // Up to size bytes from offset; fewer only at the end of the file. False on a read error.
    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size, std::size_t& got);

private:
    void* handle_ = nullptr;
};

}  // namespace launcher
