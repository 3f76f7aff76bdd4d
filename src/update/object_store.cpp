#include "update/object_store.h"

#include <lz4.h>

#include <fstream>
#include <new>
#include <system_error>
#include <unordered_set>

#include "core/text.h"
#include "update/atomic_write.h"
#include "update/file_time.h"

namespace launcher {
namespace {

constexpr std::size_t kDigestDigits = 64;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 64 lower-case digits, then the end of the name or a ".".
bool HasObjectName(std::string_view name) {
    if (name.size() < kDigestDigits) return false;
    for (std::size_t i = 0; i < kDigestDigits; ++i)
        if (!IsLowerHexDigit(name[i])) return false;
    return name.size() == kDigestDigits || name[kDigestDigits] == '.';
}

bool IsOldQuarantineFile(std::string_view name, const std::filesystem::path& path, std::uint64_t now) {
    if (!name.ends_with(".bad")) return false;
    std::uint64_t written = 0;
    if (!ReadLastWriteTime(path, written)) return false;
    return now > written && now - written > kQuarantineMaxAge;
}

bool DecodeLz4Object(const std::filesystem::path& objectPath, const AssetDesc& asset,
                     std::vector<std::uint8_t>& out) {
    if (asset.compressedSize > kMaxLz4ObjectSize || asset.size > kMaxLz4ObjectSize) return false;
    std::vector<std::uint8_t> packed;
    if (!ReadFileExact(objectPath, asset.compressedSize, packed)) return false;
    out.assign(static_cast<std::size_t>(asset.size), 0);
    const int decoded =
        LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()),
                            static_cast<int>(packed.size()), static_cast<int>(out.size()));
    return decoded >= 0 && static_cast<std::uint64_t>(decoded) == asset.size;
}

// Walks the folder once; files are removed only after the listing has ended.
std::vector<std::filesystem::path> SelectForPrune(const std::filesystem::path& folder,
                                                  const std::unordered_set<std::string>& keep) {
    std::vector<std::filesystem::path> selected;
    const std::uint64_t now = CurrentFileTime();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = WideToUtf8(it->path().filename().native());
        if (HasObjectName(name)) {
            if (!keep.contains(name)) selected.push_back(it->path());
        } else if (IsOldQuarantineFile(name, it->path(), now)) {
            selected.push_back(it->path());
        }
    }
    return selected;
}

}  // namespace

std::string ObjectExtension(const AssetDesc& asset) {
    if (asset.lz4) return {};
    const std::size_t slash = asset.path.rfind('/');
    const std::size_t dot = asset.path.rfind('.');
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

bool ReadFileExact(const std::filesystem::path& path, std::uint64_t expectedSize, std::vector<std::uint8_t>& out) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size != expectedSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    try {
        out.resize(static_cast<std::size_t>(expectedSize));
    } catch (const std::exception&) {
        return false;
    }
    if (expectedSize == 0) return true;
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(expectedSize));
    return static_cast<std::uint64_t>(in.gcount()) == expectedSize;
}

bool LoadObjectBytes(const std::filesystem::path& objectPath, const AssetDesc& asset,
                     std::vector<std::uint8_t>& out) {
    try {
        if (!asset.lz4) {
            if (!ReadFileExact(objectPath, asset.compressedSize, out)) return false;
        } else if (!DecodeLz4Object(objectPath, asset, out)) {
            return false;
        }
        return Blake3Digest(out) == asset.blake3;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool VerifyObjectFile(const std::filesystem::path& objectPath, const AssetDesc& asset) {
    if (asset.lz4) {
        std::vector<std::uint8_t> bytes;
        return LoadObjectBytes(objectPath, asset, bytes);
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(objectPath, ec);
    if (ec || size != asset.compressedSize) return false;
    Digest digest{};
    return HashFileBlake3(objectPath, digest) && digest == asset.blake3;
}

std::int32_t PruneObjectCache(const std::filesystem::path& stagingDir, const std::vector<AssetDesc>& keep) {
    const std::filesystem::path folder = ObjectFolder(stagingDir);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || ec) return 0;
    std::unordered_set<std::string> keepNames;
    keepNames.reserve(keep.size());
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
    head.resize(static_cast<std::size_t>(in.gcount()));
    return ReplaceControlBytes(head);
}

}  // namespace launcher
