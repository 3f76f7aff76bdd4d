#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/hashing.h"

namespace launcher {

// One file of the installation, as the manifest or the apply journal names it.
struct AssetDesc {
    std::string path;               // normalised, '/'-separated, UTF-8
    std::uint64_t pathHash = 0;     // PathHash(path); 0 for entries read from the apply journal
    Digest blake3{};                // digest of the uncompressed content
    std::uint64_t size = 0;         // content size
    std::uint64_t compressedSize = 0;  // size of the object on the server (== size unless LZ4)
    bool lz4 = false;               // the object is one raw LZ4 block
};

// The parsed manifest document.
struct Manifest {
    std::int32_t manifestVersion = 0;
    std::string build;
    std::string objectBaseUrl;
    std::string executable;
    bool complete = false;
    std::vector<AssetDesc> assets;
};

inline constexpr std::size_t kMaxManifestAssets = 200000;
inline constexpr std::uint64_t kMaxAssetSize = 8589934592ULL;  // 8 GiB

// FNV-1a 64 over the path's bytes: the key under which scan and plan know a file.
std::uint64_t PathHash(std::string_view path);

// '\' and '/' become '/' and runs of them collapse into one; then one leading '/' goes,
// so that '/data/x.txt' names data/x.txt below the installation folder as publishers
// mean it. What is left must still pass the path rule: drive letters, '.' and '..'
// segments and device names stay refused.
std::string NormalizeAssetPath(std::string_view path);

// True with out complete; false with the reason in error (out is then to be discarded).
// Beyond the format's own rules, two paths that a Windows folder cannot hold side by side
// (differing only in case, or one naming a file the other needs as a folder) refuse the
// manifest, with both paths in the error.
bool ParseManifest(Manifest& out, const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace launcher
