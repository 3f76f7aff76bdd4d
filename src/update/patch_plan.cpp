#include "update/patch_plan.h"

#include <string>
#include <unordered_set>

#include "update/object_store.h"

namespace launcher {
namespace {

// One object file: assets with equal content still need separate files when their object
// names differ (an LZ4 and a plain object, or two extensions), so downloads are distinct
// by name, not by digest alone.
struct ObjectIdentity {
    Digest digest;
    std::string suffix;
    bool operator==(const ObjectIdentity&) const = default;
};

struct ObjectIdentityHash {
    std::size_t operator()(const ObjectIdentity& id) const noexcept {
        std::size_t hash = DigestHash{}(id.digest);
        for (char c : id.suffix) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
        return hash;
    }
};

bool IsCurrent(const AssetDesc& asset, const InstalledState& installed) {
    const auto found = installed.find(asset.pathHash);
    return found != installed.end() && found->second == asset.blake3;
}

}  // namespace

std::size_t DigestHash::operator()(const Digest& digest) const noexcept {
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    for (std::uint8_t b : digest) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(hash);
}

PatchPlan BuildPatchPlan(const Manifest& manifest, const InstalledState& installed) {
    PatchPlan plan;
    std::unordered_set<ObjectIdentity, ObjectIdentityHash> seen;
    seen.reserve(manifest.assets.size());
    for (const AssetDesc& asset : manifest.assets) {
        if (IsCurrent(asset, installed)) continue;
        plan.changed.push_back(asset);
        // ObjectKey is the digest's digits followed by this suffix.
        if (seen.insert(ObjectIdentity{asset.blake3, ObjectSuffix(asset)}).second) {
            plan.toDownload.push_back(asset);
            plan.downloadBytes += asset.compressedSize;
        }
    }
    return plan;
}

}  // namespace launcher
