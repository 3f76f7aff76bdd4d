/*
 * Turns the map of path hashes to scan results into a flat little-endian byte image and back. Save
 * builds the header and entries in memory and hands the whole image to WriteFileAtomic; Load
 * checks size, magic, version and count before it touches the caller's map. Both use the same
 * field offsets, so a change to one needs the same change in the other.
 */
#include "update/scan_cache.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "update/atomic_write.h"

namespace launcher {
namespace {

constexpr char kMagic[4] = {'S', 'C', 'A', 'C'};

template <typename T>
void PutLittleEndian(std::vector<std::uint8_t>& out, T value) {
    // A negative value is sign-extended here, but only its low sizeof(T) bytes are written, so an
    // mtime comes back unchanged through the unsigned read in Load.
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bits >>= 8;
    }
}

template <typename T>
T ReadLittleEndian(const std::uint8_t* bytes) {
    std::uint64_t bits = 0;
    // Runs from the highest byte down: the bytes 0C 00 00 00 give 12.
    for (std::size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | bytes[i];
    return static_cast<T>(bits);
}

}  // namespace

void ScanCache::Load(const std::filesystem::path& path, ScanCache& cache) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (ec || fileSize < kScanCacheHeaderSize) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::uint8_t header[kScanCacheHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) return;
    const std::uint32_t version = ReadLittleEndian<std::uint32_t>(header + 4);
    const std::uint32_t count = ReadLittleEndian<std::uint32_t>(header + 8);
    if (std::memcmp(header, kMagic, 4) != 0 || version != kScanCacheVersion) return;
    // Checked before reserving, so a damaged count cannot ask for more than the file holds.
    if (static_cast<std::uint64_t>(count) * kScanCacheEntrySize > fileSize - kScanCacheHeaderSize) return;
    // The entries in one read; a short read keeps the entries that arrived whole.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kScanCacheEntrySize);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The division drops a partial last entry: 130 bytes read give 2 entries, and the remaining 18
    // bytes are ignored.
    const std::size_t whole = static_cast<std::size_t>(in.gcount()) / kScanCacheEntrySize;
    cache.entries.reserve(cache.entries.size() + count);
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* at = bytes.data() + i * kScanCacheEntrySize;
        ScanCacheEntry entry;
        entry.size = ReadLittleEndian<std::uint64_t>(at + 8);
        entry.mtime = static_cast<std::int64_t>(ReadLittleEndian<std::uint64_t>(at + 16));
        std::memcpy(entry.digest.data(), at + 24, entry.digest.size());
        // An entry from the file replaces one already in the map under the same key.
        cache.entries[ReadLittleEndian<std::uint64_t>(at)] = entry;
    }
}

void ScanCache::Save(const std::filesystem::path& path, const ScanCache& cache) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kScanCacheHeaderSize + kScanCacheEntrySize * cache.entries.size());
    bytes.insert(bytes.end(), kMagic, kMagic + 4);
    PutLittleEndian(bytes, kScanCacheVersion);
    PutLittleEndian(bytes, static_cast<std::uint32_t>(cache.entries.size()));
    // The order is that of the unordered map, so equal maps may give different files; Load does
    // not depend on it.
    for (const auto& [key, entry] : cache.entries) {
        PutLittleEndian(bytes, key);
        PutLittleEndian(bytes, entry.size);
        PutLittleEndian(bytes, entry.mtime);
        bytes.insert(bytes.end(), entry.digest.begin(), entry.digest.end());
    }
    WriteFileAtomic(path, bytes.data(), bytes.size());
}

}  // namespace launcher
