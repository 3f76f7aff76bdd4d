#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "update/hashing.h"
#include "update/manifest.h"

namespace launcher {

// Path hash -> digest of the file's current content, for each manifest asset whose file exists.
using InstalledState = std::unordered_map<std::uint64_t, Digest>;

// What to replace and what to fetch.
struct PatchPlan {
    std::vector<AssetDesc> changed;     // every asset whose file is missing or differs, in manifest order
    std::vector<AssetDesc> toDownload;  // for each distinct object file among changed, its first asset
    std::uint64_t downloadBytes = 0;    // sum of compressedSize over toDownload
};

// FNV-1a 64 over the 32 digest bytes with its own starting value.
struct DigestHash {
    std::size_t operator()(const Digest& digest) const noexcept;
};

PatchPlan BuildPatchPlan(const Manifest& manifest, const InstalledState& installed);

}  // namespace launcher
