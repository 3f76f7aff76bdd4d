// The scan cache file: exact bytes, the reader's refusals, and round trips on real files.
#include <gtest/gtest.h>

#include <string>

#include "testkit/testkit.h"
#include "update/scan_cache.h"

using namespace launcher;
using namespace launcher::test;

namespace {

namespace fs = std::filesystem;

// Shifting writes the low byte first whatever the byte order of the host: 0x01020304 becomes 04 03
// 02 01. The expected files are built this way, independently of the code that saves them.
std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string U64(std::uint64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

Digest DigestOf(std::uint8_t seed) {
    Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(seed + i);
    return d;
}

// One entry is 8 + 8 + 8 + 32 = 56 bytes without padding. The cast keeps the bits of a negative
// time.
std::string EntryBytes(std::uint64_t key, std::uint64_t size, std::int64_t mtime, std::uint8_t seed) {
    const Digest d = DigestOf(seed);
    return U64(key) + U64(size) + U64(static_cast<std::uint64_t>(mtime)) + std::string(d.begin(), d.end());
}

// Writes the bytes as the file and loads them into a fresh cache, so whatever it returns came from
// the file.
ScanCache LoadBytes(const fs::path& file, const std::string& bytes) {
    WriteFile(file, bytes);
    ScanCache cache;
    ScanCache::Load(file, cache);
    return cache;
}

TEST(ScanCache, EmptyMapIsTwelveBytes) {
    ScratchDir dir("scancache");
    const fs::path file = dir / L"cache" / L"scan_cache.bin";
    // The folder named cache does not exist yet, so Save has to create it.
    ScanCache::Save(file, ScanCache{});
    // Four bytes each for the magic, the version and the count.
    EXPECT_EQ(ReadFile(file), "SCAC" + U32(1) + U32(0));
    ScanCache loaded;
    ScanCache::Load(file, loaded);
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_FALSE(fs::exists(dir / L"cache" / L"scan_cache.bin.tmp"));
}

TEST(ScanCache, EntryLayoutIsLittleEndian) {
    ScratchDir dir("scancache");
    const fs::path file = dir / L"scan_cache.bin";
    ScanCache cache;
    // A key with eight different bytes shows any change of order: it is stored as 08 07 up to 01.
    // The time -5 becomes fb followed by seven ff. A round trip alone would miss an error that
    // writing and reading share.
    cache.entries[0x0102030405060708ULL] = {0x1122, -5, DigestOf(9)};
    ScanCache::Save(file, cache);
    EXPECT_EQ(ReadFile(file), "SCAC" + U32(1) + U32(1) + EntryBytes(0x0102030405060708ULL, 0x1122, -5, 9));
}

TEST(ScanCache, RoundTripOfManyEntries) {
    ScratchDir dir("scancache");
    const fs::path file = dir / L"scan_cache.bin";
    ScanCache cache;
    // Multiplying by 7919 spreads the keys, and the first one is 0, so a zero key must be stored
    // like any other. Seeds wrap at 256, so digests repeat while keys do not.
    for (std::uint64_t i = 0; i < 1000; ++i)
        cache.entries[i * 7919] = {i, static_cast<std::int64_t>(i) * 10000000, DigestOf(static_cast<std::uint8_t>(i))};
    ScanCache::Save(file, cache);
    EXPECT_EQ(fs::file_size(file), 12u + 56u * 1000u);
    ScanCache loaded;
    ScanCache::Load(file, loaded);
    ASSERT_EQ(loaded.entries.size(), cache.entries.size());
    for (const auto& [key, entry] : cache.entries) {
        const ScanCacheEntry& got = loaded.entries.at(key);
        EXPECT_EQ(got.size, entry.size);
        EXPECT_EQ(got.mtime, entry.mtime);
        EXPECT_EQ(got.digest, entry.digest);
    }
}

TEST(ScanCache, RefusedFilesYieldNothing) {
    ScratchDir dir("scancache");
    const fs::path file = dir / L"scan_cache.bin";
    // Two whole entries, 112 bytes. A count of 3 needs 168, and the file is then refused as a
    // whole: the two readable entries are not kept. A count of 0xFFFFFFFF would need about 240 GB,
    // so it has to be held against the file's length before it sizes anything.
    const std::string two = EntryBytes(1, 10, 100, 1) + EntryBytes(2, 20, 200, 2);
    const std::string cases[] = {
        std::string("SCAC") + U32(1) + "abc",      // 11 bytes
        "SCAD" + U32(1) + U32(0),                  // other magic
        "SCAC" + U32(2) + U32(0),                  // other version
        "SCAC" + U32(1) + U32(3) + two,            // shorter than its count
        "SCAC" + U32(1) + U32(0xFFFFFFFFu) + two,  // absurd count
    };
    for (const std::string& bytes : cases) EXPECT_TRUE(LoadBytes(file, bytes).entries.empty()) << bytes.size();
    ScanCache missing;
    ScanCache::Load(dir / L"none.bin", missing);
    EXPECT_TRUE(missing.entries.empty());
}

TEST(ScanCache, TrailingBytesIgnoredAndLaterDuplicateWins) {
    ScratchDir dir("scancache");
    const fs::path file = dir / L"scan_cache.bin";
    // The count of 3 decides where reading stops, so the three bytes "xyz" after the last entry do
    // no harm.
    const ScanCache three = LoadBytes(
        file, "SCAC" + U32(1) + U32(3) + EntryBytes(1, 10, 100, 1) + EntryBytes(2, 20, 200, 2) +
                  EntryBytes(3, 30, 300, 3) + "xyz");
    EXPECT_EQ(three.entries.size(), 3u);
    EXPECT_EQ(three.entries.at(3).size, 30u);

    const ScanCache dup =
        LoadBytes(file, "SCAC" + U32(1) + U32(2) + EntryBytes(5, 10, 100, 1) + EntryBytes(5, 77, 700, 7));
    // Both entries have key 5. The second replaces the first in full: size, time and digest all
    // come from it.
    ASSERT_EQ(dup.entries.size(), 1u);
    EXPECT_EQ(dup.entries.at(5).size, 77u);
    EXPECT_EQ(dup.entries.at(5).mtime, 700);
    EXPECT_EQ(dup.entries.at(5).digest, DigestOf(7));
}

TEST(ScanCache, FailedSaveKeepsThePreviousFile) {
    ScratchDir dir("scancache");
    const fs::path file = dir / L"scan_cache.bin";
    ScanCache one;
    one.entries[1] = {1, 1, DigestOf(1)};
    ScanCache::Save(file, one);
    // A folder in the way of the temporary file makes the write fail.
    fs::create_directories(dir / L"scan_cache.bin.tmp" / L"x");
    ScanCache two;
    two.entries[2] = {2, 2, DigestOf(2)};
    ScanCache::Save(file, two);
    ScanCache loaded;
    ScanCache::Load(file, loaded);
    // Save writes beside the real file and replaces it at the end, so a failure before that leaves
    // the old content whole: key 1 is still there and key 2 is not.
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_TRUE(loaded.entries.contains(1));
}

}  // namespace
