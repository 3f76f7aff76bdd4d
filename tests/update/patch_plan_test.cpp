#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "update/object_store.h"
#include "update/patch_plan.h"

using namespace launcher;

namespace {

// The first byte equals the seed, so different seeds give different digests. The cast lets seed +
// i wrap past 255.
Digest DigestOf(std::uint8_t seed) {
    Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(seed + i);
    return d;
}

AssetDesc Asset(std::string path, std::uint8_t content, std::uint64_t size, bool lz4 = false,
                std::uint64_t compressedSize = 0) {
    AssetDesc a;
    a.path = std::move(path);
    // Hashes a.path and not path, which the line above has moved from. InstalledState is keyed by
    // this hash.
    a.pathHash = PathHash(a.path);
    a.blake3 = DigestOf(content);
    a.size = size;
    // 0 means not given and makes the packed size equal to the plain one.
    a.compressedSize = compressedSize != 0 ? compressedSize : size;
    a.lz4 = lz4;
    return a;
}

std::vector<std::string> Paths(const std::vector<AssetDesc>& assets) {
    std::vector<std::string> out;
    for (const AssetDesc& a : assets) out.push_back(a.path);
    return out;
}

using Paths_ = std::vector<std::string>;

}  // namespace

TEST(DigestHash, Fnv1aWithItsOwnStart) {
    Digest counting{};
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
    // Fixed results, so a change to the start value or to the order of the bytes shows up. In a
    // 32-bit build the cast keeps the low half.
    EXPECT_EQ(DigestHash{}(counting), static_cast<std::size_t>(0xc71fb91bf8ca6c03ULL));
    EXPECT_EQ(DigestHash{}(Digest{}), static_cast<std::size_t>(0x171bb79dc8e18503ULL));
}

TEST(PatchPlan, FreshInstallationDownloadsSharedContentOnce) {
    Manifest m;
    m.assets = {Asset("a/one.pak", 1, 100), Asset("b/two.pak", 2, 200), Asset("c/copy.pak", 1, 100),
                Asset("d/packed.pak", 3, 1000, true, 300)};
    const PatchPlan plan = BuildPatchPlan(m, {});
    EXPECT_EQ(Paths(plan.changed), (Paths_{"a/one.pak", "b/two.pak", "c/copy.pak", "d/packed.pak"}));
    EXPECT_EQ(Paths(plan.toDownload), (Paths_{"a/one.pak", "b/two.pak", "d/packed.pak"}));
    // An LZ4 object counts with its compressed size.
    EXPECT_EQ(plan.downloadBytes, 100u + 200u + 300u);
}

TEST(PatchPlan, MatchingInstallationNeedsNothing) {
    Manifest m;
    m.assets = {Asset("a/one.pak", 1, 100), Asset("Game.exe", 2, 200)};
    InstalledState installed;
    for (const AssetDesc& a : m.assets) installed[a.pathHash] = a.blake3;
    const PatchPlan plan = BuildPatchPlan(m, installed);
    EXPECT_TRUE(plan.changed.empty());
    EXPECT_TRUE(plan.toDownload.empty());
    EXPECT_EQ(plan.downloadBytes, 0u);
}

TEST(PatchPlan, DifferingOrMissingFilesChange) {
    Manifest m;
    m.assets = {Asset("same/current.pak", 1, 10), Asset("same/missing.pak", 1, 10), Asset("other.pak", 2, 20)};
    InstalledState installed;
    installed[m.assets[0].pathHash] = m.assets[0].blake3;
    installed[m.assets[2].pathHash] = DigestOf(9);  // present with other content
    const PatchPlan plan = BuildPatchPlan(m, installed);
    // missing.pak has the same content as the installed current.pak and is downloaded all the
    // same: the plan does not reuse content installed under another path.
    EXPECT_EQ(Paths(plan.changed), (Paths_{"same/missing.pak", "other.pak"}));
    EXPECT_EQ(Paths(plan.toDownload), (Paths_{"same/missing.pak", "other.pak"}));
    EXPECT_EQ(plan.downloadBytes, 30u);
}

TEST(PatchPlan, EqualContentUnderDifferentObjectNamesIsFetchedPerName) {
    Manifest m;
    m.assets = {
        Asset("a/x.pak", 1, 100),              // digits + ".pak"
        Asset("b/y.dat", 1, 100),              // digits + ".dat": another object file
        Asset("c/z.PAK", 1, 100),              // digits + ".pak" again: shares the first one's file
        Asset("d/packed.pak", 1, 100, true, 40),  // LZ4: digits + the LZ4 suffix
        Asset("e/w.pak", 1, 100, true, 40),       // LZ4 again: shares that file
        Asset("Game.exe", 1, 100),                // directly in the folder: bare digits
        Asset("f/v.lz4", 1, 100),                 // plain, digits + ".lz4": not the LZ4 object's file
    };
    const PatchPlan plan = BuildPatchPlan(m, {});
    EXPECT_EQ(plan.changed.size(), 7u);
    EXPECT_EQ(Paths(plan.toDownload), (Paths_{"a/x.pak", "b/y.dat", "d/packed.pak", "Game.exe", "f/v.lz4"}));
    EXPECT_EQ(plan.downloadBytes, 100u + 100u + 40u + 100u + 100u);
    // Every changed asset's object file is on the download list.
    std::vector<std::string> names;
    for (const AssetDesc& a : plan.toDownload) names.push_back(ObjectKey(a));
    for (const AssetDesc& a : plan.changed)
        EXPECT_NE(std::find(names.begin(), names.end(), ObjectKey(a)), names.end()) << a.path;
}
