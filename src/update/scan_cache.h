#pragma once

#include <cstdint>
#include <filesystem>
#include <unordered_map>

#include "update/hashing.h"

namespace launcher {

// What the last scan learnt about one installed file.
struct ScanCacheEntry {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // Windows file time (100 ns since 1601); 0 = not read
    Digest digest{};
    bool operator==(const ScanCacheEntry&) const = default;
};

// Path hash -> entry, kept in "cache\scan_cache.bin" so that a scan hashes only the files
// that changed since the previous run. File: "SCAC", version 1, count, then count entries
// of 56 bytes (path hash, size, mtime, digest), all little-endian.
struct ScanCache {
    std::unordered_map<std::uint64_t, ScanCacheEntry> entries;

    // Adds the file's entries; a missing, short, foreign or truncated file adds nothing.
    static void Load(const std::filesystem::path& path, ScanCache& cache);

    // Writes the whole map through a temporary file; a failure leaves the old file.
    static void Save(const std::filesystem::path& path, const ScanCache& cache);
};

inline constexpr std::uint32_t kScanCacheVersion = 1;
inline constexpr std::uint64_t kScanCacheHeaderSize = 12;
inline constexpr std::uint64_t kScanCacheEntrySize = 56;

}  // namespace launcher
