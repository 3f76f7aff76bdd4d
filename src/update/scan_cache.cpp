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
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bits >>= 8;
    }
}

template <typename T>
bool ReadLittleEndian(std::istream& in, T& value) {
    std::uint8_t bytes[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) return false;
    std::uint64_t bits = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | bytes[i];
    value = static_cast<T>(bits);
    return true;
}

}  // namespace

void ScanCache::Load(const std::filesystem::path& path, ScanCache& cache) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (ec || fileSize < kScanCacheHeaderSize) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    char magic[4];
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    if (!in.read(magic, 4) || !ReadLittleEndian(in, version) || !ReadLittleEndian(in, count)) return;
    if (std::memcmp(magic, kMagic, 4) != 0 || version != kScanCacheVersion) return;
    // Checked before reserving, so a damaged count cannot ask for more than the file holds.
    if (static_cast<std::uint64_t>(count) * kScanCacheEntrySize > fileSize - kScanCacheHeaderSize) return;
    cache.entries.reserve(cache.entries.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t key = 0;
        ScanCacheEntry entry;
        if (!ReadLittleEndian(in, key) || !ReadLittleEndian(in, entry.size) || !ReadLittleEndian(in, entry.mtime) ||
            !in.read(reinterpret_cast<char*>(entry.digest.data()), static_cast<std::streamsize>(entry.digest.size())))
            break;
        cache.entries[key] = entry;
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
    for (const auto& [key, entry] : cache.entries) {
        PutLittleEndian(bytes, key);
        PutLittleEndian(bytes, entry.size);
        PutLittleEndian(bytes, entry.mtime);
        bytes.insert(bytes.end(), entry.digest.begin(), entry.digest.end());
    }
    WriteFileAtomic(path, bytes.data(), bytes.size());
}

}  // namespace launcher
