#include "update/object_store.h"

#include <lz4.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "core/text.h"
#include "update/atomic_write.h"
#include "update/file_time.h"

namespace launcher {
namespace {

constexpr std::size_t kDigestDigits = 64;

std::atomic<std::uint64_t> bufferCeiling{0};

// A buffer of that many bytes for an object; false when the memory could not be had.
bool SizeBuffer(std::vector<std::uint8_t>& buffer, std::uint64_t bytes) {
    const std::uint64_t ceiling = bufferCeiling.load();
    if (ceiling != 0 && bytes > ceiling) return false;
    try {
        buffer.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 64 lower-case digits, then the end of the name or a ".".
bool HasObjectName(std::string_view name) {
    if (name.size() < kDigestDigits) return false;
    for (std::size_t i = 0; i < kDigestDigits; ++i)
        if (!IsLowerHexDigit(name[i])) return false;
    // The length is at least 64 here, so the character after the digits is read only when there is
    // one.
    return name.size() == kDigestDigits || name[kDigestDigits] == '.';
}

bool IsOldQuarantineFile(std::string_view name, std::uint64_t written, std::uint64_t now) {
    return name.ends_with(".bad") && now > written && now - written > kQuarantineMaxAge;
}

// A share of a memory budget, held for one scope.
class BudgetShare {
public:
    BudgetShare(MemoryBudget& budget, std::uint64_t bytes, const std::stop_token& stop)
        : budget_(budget), bytes_(bytes), held_(budget.Acquire(bytes, stop)) {}
    ~BudgetShare() {
        if (held_) budget_.Release(bytes_);
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    bool held() const { return held_; }

private:
    MemoryBudget& budget_;
    std::uint64_t bytes_;
    bool held_;
};

// ReadFileExact that tells a buffer that could not be had from a file that is not right.
ObjectCheck ReadExact(const std::filesystem::path& path, std::uint64_t expectedSize, std::vector<std::uint8_t>& out) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size != expectedSize) return ObjectCheck::Wrong;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return ObjectCheck::Wrong;
    if (!SizeBuffer(out, expectedSize)) return ObjectCheck::NoMemory;
    if (expectedSize == 0) return ObjectCheck::Good;
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(expectedSize));
    return static_cast<std::uint64_t>(in.gcount()) == expectedSize ? ObjectCheck::Good : ObjectCheck::Wrong;
}

// Sizes are judged before any memory is taken, and the decoded buffer is made only once the
// packed bytes have been read: a declared size alone never allocates.
ObjectCheck DecodeLz4Object(const std::filesystem::path& objectPath, const AssetDesc& asset,
                            std::vector<std::uint8_t>& out, const std::stop_token& stop) {
    if (asset.compressedSize > kMaxLz4ObjectSize || asset.size > kMaxLz4ObjectSize) return ObjectCheck::Wrong;
    if (asset.size > MaxLz4DecodedSize(asset.compressedSize)) return ObjectCheck::Wrong;
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(objectPath, ec);
    if (ec || fileSize != asset.compressedSize) return ObjectCheck::Wrong;

    const BudgetShare share(Lz4DecodeBudget(), asset.compressedSize + asset.size, stop);
    if (!share.held()) return ObjectCheck::Stopped;
    std::vector<std::uint8_t> packed;
    if (const ObjectCheck read = ReadExact(objectPath, asset.compressedSize, packed); read != ObjectCheck::Good)
        return read;
    if (!SizeBuffer(out, asset.size)) return ObjectCheck::NoMemory;
    const int decoded =
        LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()),
                            static_cast<int>(packed.size()), static_cast<int>(out.size()));
    if (decoded < 0 || static_cast<std::uint64_t>(decoded) != asset.size) return ObjectCheck::Wrong;
    packed = {};
    return Blake3Digest(out) == asset.blake3 ? ObjectCheck::Good : ObjectCheck::Wrong;
}

// A link is judged by its target.
bool IsRegularFile(const FolderEntry& entry, const std::filesystem::path& path) {
    if (!entry.link) return !entry.folder;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// One walk of the folder; files are removed only after the listing has ended.
std::vector<std::filesystem::path> SelectForPrune(const std::filesystem::path& folder,
                                                  const std::unordered_set<std::string>& keep) {
    std::vector<std::filesystem::path> selected;
    std::vector<FolderEntry> entries;
    const FolderListing listing = ListFolder(folder, entries);
    if (listing == FolderListing::Missing || listing == FolderListing::Unreadable) return selected;
    const std::uint64_t now = CurrentFileTime();
    for (const FolderEntry& entry : entries) {
        std::filesystem::path path = folder / entry.name;
        if (!IsRegularFile(entry, path)) continue;
        const std::string name = WideToUtf8(entry.name);
        if (HasObjectName(name)) {
            if (!keep.contains(name)) selected.push_back(std::move(path));
            continue;
        }
        std::uint64_t written = entry.writeTime;
        if (entry.link && !ReadLastWriteTime(path, written)) continue;
        if (IsOldQuarantineFile(name, written, now)) selected.push_back(std::move(path));
    }
    return selected;
}

}  // namespace

std::string ObjectExtension(const AssetDesc& asset) {
    if (asset.lz4) return {};
    const std::size_t slash = asset.path.rfind('/');
    const std::size_t dot = asset.path.rfind('.');
    // "bin/Game.DLL" gives ".dll". "readme.txt" has no folder and "v1.2/data" has its dot before
    // the slash, so both give an empty extension.
    if (slash == std::string::npos || dot == std::string::npos || dot < slash) return {};
    std::string extension = asset.path.substr(dot);
    for (char& c : extension) c = LowerAscii(c);
    return extension;
}

std::string ObjectSuffix(const AssetDesc& asset) {
    return asset.lz4 ? std::string(kLz4ObjectSuffix) : ObjectExtension(asset);
}

std::string ObjectKey(const AssetDesc& asset) { return DigestToHex(asset.blake3) + ObjectSuffix(asset); }

std::filesystem::path ObjectFolder(const std::filesystem::path& stagingDir) { return stagingDir / L"objects"; }

std::filesystem::path ObjectPath(const std::filesystem::path& objectFolder, const AssetDesc& asset) {
    return objectFolder / PathFromUtf8(ObjectKey(asset));
}

bool MemoryBudget::Acquire(std::uint64_t bytes, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!released_.Wait(lock, stop, [&] { return held_ == 0 || held_ + bytes <= capacity_; })) return false;
    held_ += bytes;
    return true;
}

void MemoryBudget::Release(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    released_.NotifyAll();
}

std::uint64_t MemoryBudget::Held() {
    std::lock_guard lock(mutex_);
    return held_;
}

void SetObjectBufferCeilingForTests(std::uint64_t bytes) { bufferCeiling.store(bytes); }

MemoryBudget& Lz4DecodeBudget() {
    static MemoryBudget budget(kLz4DecodeMemory);
    return budget;
}

bool ReadFileExact(const std::filesystem::path& path, std::uint64_t expectedSize, std::vector<std::uint8_t>& out) {
    return ReadExact(path, expectedSize, out) == ObjectCheck::Good;
}

ObjectCheck LoadObject(const std::filesystem::path& objectPath, const AssetDesc& asset, std::vector<std::uint8_t>& out,
                       const std::stop_token& stop) {
    try {
        if (asset.lz4) return DecodeLz4Object(objectPath, asset, out, stop);
        if (const ObjectCheck read = ReadExact(objectPath, asset.compressedSize, out); read != ObjectCheck::Good)
            return read;
        return Blake3Digest(out) == asset.blake3 ? ObjectCheck::Good : ObjectCheck::Wrong;
    } catch (const std::bad_alloc&) {
        return ObjectCheck::NoMemory;
    }
}

bool LoadObjectBytes(const std::filesystem::path& objectPath, const AssetDesc& asset,
                     std::vector<std::uint8_t>& out) {
    return LoadObject(objectPath, asset, out) == ObjectCheck::Good;
}

ObjectCheck CheckObjectFile(const std::filesystem::path& objectPath, const AssetDesc& asset,
                            const std::stop_token& stop) {
    if (asset.lz4) {
        std::vector<std::uint8_t> bytes;
        return LoadObject(objectPath, asset, bytes, stop);
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(objectPath, ec);
    if (ec || size != asset.compressedSize) return ObjectCheck::Wrong;
    Digest digest{};
    return HashFileBlake3(objectPath, digest) && digest == asset.blake3 ? ObjectCheck::Good : ObjectCheck::Wrong;
}

bool VerifyObjectFile(const std::filesystem::path& objectPath, const AssetDesc& asset) {
    return CheckObjectFile(objectPath, asset) == ObjectCheck::Good;
}

std::int32_t PruneObjectCache(const std::filesystem::path& stagingDir, const std::vector<AssetDesc>& keep) {
    const std::filesystem::path folder = ObjectFolder(stagingDir);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || ec) return 0;
    std::unordered_set<std::string> keepNames;
    keepNames.reserve(keep.size());
    // The set holds full file names, extension included: an asset that changes from plain to LZ4
    // gets another name, and its old object is pruned. An empty keep list removes every object
    // file.
    for (const AssetDesc& asset : keep) keepNames.insert(ObjectKey(asset));
    std::int32_t removed = 0;
    for (const std::filesystem::path& file : SelectForPrune(folder, keepNames)) {
        std::error_code removeError;
        if (std::filesystem::remove(file, removeError)) ++removed;
    }
    return removed;
}

std::filesystem::path QuarantinePath(const std::filesystem::path& objectPath) {
    std::filesystem::path bad = objectPath;
    bad += L".bad";
    return bad;
}

bool QuarantineObject(const std::filesystem::path& objectPath) {
    const std::filesystem::path bad = QuarantinePath(objectPath);
    RemoveFileQuiet(bad);
    return MoveFileReplacing(objectPath, bad) == 0;
}

std::string QuarantineExcerpt(const std::filesystem::path& file, std::uint64_t size) {
    if (size == 0 || size > kExcerptMaxFileSize) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return {};
    std::string head(kExcerptLength, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 96 bytes ends the read early; cutting to the count drops the zero
    // padding.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return ReplaceControlBytes(head);
}

}  // namespace launcher
