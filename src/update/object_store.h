#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/stop_wait.h"
#include "core/text.h"  // ReplaceControlBytes, for the quarantine line
#include "update/manifest.h"

namespace launcher {

// Both sizes of an LZ4 object are bounded so that the packed and decoded bytes fit in memory.
inline constexpr std::uint64_t kMaxLz4ObjectSize = 0x7fffffffULL;

// One LZ4 block of n bytes decodes to at most 255 n + 16 bytes (every extra byte of a
// match length adds 255): a larger declared size can never be right.
constexpr std::uint64_t MaxLz4DecodedSize(std::uint64_t packedSize) { return 255 * packedSize + 16; }

// The packed and decoded bytes that LZ4 decodes running at once may hold together. One
// object larger than that alone is still decoded, when nothing else is.
inline constexpr std::uint64_t kLz4DecodeMemory = 1ULL << 30;

// A share of memory that concurrent users take from and give back.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes bytes, waiting while the others hold too much for them to fit; a request beyond
    // the whole capacity fits once nothing else is held. False when a stop came first.
    bool Acquire(std::uint64_t bytes, const std::stop_token& stop);
    void Release(std::uint64_t bytes);
    std::uint64_t Held();

private:
    const std::uint64_t capacity_;
    SlimMutex mutex_;
    StopAwareCondition released_;
    std::uint64_t held_ = 0;
};

// The budget every LZ4 decode of this process takes from.
MemoryBudget& Lz4DecodeBudget();

// For tests: a buffer for an object's bytes larger than this fails as memory that could not
// be had (0, the default: no such bound).
void SetObjectBufferCeilingForTests(std::uint64_t bytes);

// What a look at an object file found.
enum class ObjectCheck {
    Good,      // a complete, correct object for the asset
    Wrong,     // missing, of another size or content, or a block that cannot decode
    NoMemory,  // the bytes did not fit in memory: nothing is known of the content
    Stopped,   // a stop request ended the wait for memory
};

// A quarantine file that does not carry an object's name is removed once it is older than 7 days.
inline constexpr std::uint64_t kQuarantineMaxAge = 7ULL * 24 * 3600 * 10000000ULL;

// Beyond this size a wrongly delivered object's content is not quoted in the log.
inline constexpr std::uint64_t kExcerptMaxFileSize = 8192;
inline constexpr std::size_t kExcerptLength = 96;

// The object's file name (UTF-8): the digest's 64 lower-case digits followed by
// ObjectSuffix. The one place that names object files.
std::string ObjectKey(const AssetDesc& asset);

// What follows the digits in an object's name: kLz4ObjectSuffix for an LZ4 object,
// ObjectExtension for an uncompressed one. Equal content stored in the two kinds needs two
// files, so the two kinds never share a name.
std::string ObjectSuffix(const AssetDesc& asset);

// An uncompressed object's suffix holds a single ".", so a suffix with two can only be an
// LZ4 object's.
inline constexpr std::string_view kLz4ObjectSuffix = ".block.lz4";

// For an uncompressed object whose path has a folder and whose last "." lies after the
// last "/": that extension, lower-cased, "." included. Otherwise empty.
std::string ObjectExtension(const AssetDesc& asset);

// staging folder / "objects"; flat, no subfolders.
std::filesystem::path ObjectFolder(const std::filesystem::path& stagingDir);

// objectFolder / ObjectKey, converted from UTF-8.
std::filesystem::path ObjectPath(const std::filesystem::path& objectFolder, const AssetDesc& asset);

// True when the file exists, has exactly the expected size and was read whole.
bool ReadFileExact(const std::filesystem::path& path, std::uint64_t expectedSize, std::vector<std::uint8_t>& out);

// The asset's uncompressed bytes from its object file, checked against size and digest.
// An LZ4 object's decode takes its packed and decoded sizes from Lz4DecodeBudget.
bool LoadObjectBytes(const std::filesystem::path& objectPath, const AssetDesc& asset, std::vector<std::uint8_t>& out);
ObjectCheck LoadObject(const std::filesystem::path& objectPath, const AssetDesc& asset, std::vector<std::uint8_t>& out,
                       const std::stop_token& stop = {});

// Whether the file is a complete, correct object for the asset.
bool VerifyObjectFile(const std::filesystem::path& objectPath, const AssetDesc& asset);
ObjectCheck CheckObjectFile(const std::filesystem::path& objectPath, const AssetDesc& asset,
                            const std::stop_token& stop = {});

// Removes object files not named by the keep list and old quarantine files; answers the
// number of files removed.
std::int32_t PruneObjectCache(const std::filesystem::path& stagingDir, const std::vector<AssetDesc>& keep);

// The object path with ".bad" appended to its file name.
std::filesystem::path QuarantinePath(const std::filesystem::path& objectPath);

// Moves the object file aside under its quarantine name, replacing an older one. False
// when the move failed (the object file then stays).
bool QuarantineObject(const std::filesystem::path& objectPath);

// Up to the first 96 bytes of a file of 1 to 8,192 bytes, with control bytes replaced,
// for quoting in a log line; empty for any other size or an unreadable file.
std::string QuarantineExcerpt(const std::filesystem::path& file, std::uint64_t size);

}  // namespace launcher
