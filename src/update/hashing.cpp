#include "update/hashing.h"

#include <blake3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "update/worker_pool.h"

// The BLAKE3 library's own compression functions, exported by it (blake3_dispatch.c) with
// these signatures: they hash parts of the tree that the public hasher only hashes one
// after the other.
extern "C" {
void blake3_compress_in_place(std::uint32_t cv[8], const std::uint8_t block[BLAKE3_BLOCK_LEN], std::uint8_t block_len,
                              std::uint64_t counter, std::uint8_t flags);
void blake3_hash_many(const std::uint8_t* const* inputs, std::size_t num_inputs, std::size_t blocks,
                      const std::uint32_t key[8], std::uint64_t counter, bool increment_counter, std::uint8_t flags,
                      std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);
}

namespace launcher {
namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr std::size_t kLargeReadBlock = 1u << 20;

// BLAKE3's tree: 1024-byte chunks are the leaves, each parent node hashes its two
// children's chaining values, and the left child of every node covers a power of two of
// chunks. A large file is cut into parts of 1024 chunks (1 MiB), whose subtrees the
// threads hash independently; the parts' chaining values are then joined as parents.
constexpr std::size_t kChunk = BLAKE3_CHUNK_LEN;
constexpr std::size_t kCv = BLAKE3_OUT_LEN;
constexpr std::size_t kPartChunks = 1024;
constexpr std::size_t kPart = kPartChunks * kChunk;
constexpr std::uint8_t kChunkStart = 1;
constexpr std::uint8_t kChunkEnd = 2;
constexpr std::uint8_t kParent = 4;
constexpr std::uint8_t kRoot = 8;
// Beyond this, more threads only wait on the same memory and file reads.
constexpr std::size_t kMaxHashThreads = 8;
constexpr std::size_t kMaxRelativePath = 512;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsForbiddenByte(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
        default: return false;
    }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows opens a device instead of a file for these stems, whatever the extension; it
// ignores the spaces at the end of a stem ("con .txt" is the console) and also takes the
// superscript digits 1 to 3 (UTF-8 C2 B9, C2 B2, C2 B3) as port numbers.
bool IsReservedDeviceStem(std::string_view segment) {
    std::string_view stem = segment.substr(0, segment.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string lower;
    for (char c : stem) lower += LowerAscii(c);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
    if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
    const std::string_view number = std::string_view(lower).substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Characters that change how a name is shown rather than what it is: the C1 controls
// (U+0080 to U+009F, among them U+0085, a line break) and the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which can make a name
// read as another one.
bool HasInvisibleControl(std::string_view segment) {
    for (std::size_t i = 0; i + 1 < segment.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(segment[i]);
        const auto b1 = static_cast<unsigned char>(segment[i + 1]);
        if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) return true;
        if (b0 == 0xD8 && b1 == 0x9C) return true;
        if (b0 != 0xE2 || i + 2 >= segment.size()) continue;
        const auto b2 = static_cast<unsigned char>(segment[i + 2]);
        if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return true;
        if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
    }
    return false;
}

bool IsSafeSegment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.back() == ' ' || segment.back() == '.') return false;
    for (char c : segment)
        if (IsForbiddenByte(static_cast<unsigned char>(c))) return false;
    return !HasInvisibleControl(segment) && !IsReservedDeviceStem(segment);
}

struct Key {
    std::uint32_t words[8];
};

// The hasher's starting key: BLAKE3's IV for plain hashing.
Key PlainKey() {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    Key key{};
    std::memcpy(key.words, hasher.key, sizeof(key.words));
    return key;
}

void StoreCv(const std::uint32_t words[8], std::uint8_t* out) {
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
}

// The chaining value of one chunk of 1 to 1024 bytes (not the root).
void ChunkCv(const Key& key, const std::uint8_t* data, std::size_t size, std::uint64_t chunkIndex, std::uint8_t* out) {
    std::uint32_t cv[8];
    std::memcpy(cv, key.words, sizeof(cv));
    const std::size_t blocks = (size + BLAKE3_BLOCK_LEN - 1) / BLAKE3_BLOCK_LEN;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint8_t block[BLAKE3_BLOCK_LEN] = {};
        const std::size_t length = std::min<std::size_t>(BLAKE3_BLOCK_LEN, size - b * BLAKE3_BLOCK_LEN);
        std::memcpy(block, data + b * BLAKE3_BLOCK_LEN, length);
        const auto flags = static_cast<std::uint8_t>((b == 0 ? kChunkStart : 0) | (b + 1 == blocks ? kChunkEnd : 0));
        blake3_compress_in_place(cv, block, static_cast<std::uint8_t>(length), chunkIndex, flags);
    }
    StoreCv(cv, out);
}

// Joins count chaining values (at least 2) into one, level by level: neighbours are paired
// and an odd last one moves up unpaired, which gives the same tree as BLAKE3's rule of
// powers of two on the left. The last parent is the root when asked.
void JoinCvs(const Key& key, std::vector<std::uint8_t>& cvs, std::size_t count, bool root, std::uint8_t* out) {
    std::vector<std::uint8_t> next(cvs.size());
    std::vector<const std::uint8_t*> pairs;
    while (count > 2) {
        const std::size_t paired = count / 2;
        pairs.resize(paired);
        for (std::size_t i = 0; i < paired; ++i) pairs[i] = cvs.data() + 2 * kCv * i;
        blake3_hash_many(pairs.data(), paired, 1, key.words, 0, false, kParent, 0, 0, next.data());
        if (count % 2 != 0) std::memcpy(next.data() + paired * kCv, cvs.data() + (count - 1) * kCv, kCv);
        count = paired + count % 2;
        cvs.swap(next);
    }
    std::uint32_t cv[8];
    std::memcpy(cv, key.words, sizeof(cv));
    blake3_compress_in_place(cv, cvs.data(), BLAKE3_BLOCK_LEN, 0, static_cast<std::uint8_t>(kParent | (root ? kRoot : 0)));
    StoreCv(cv, out);
}

// The chaining value of the subtree over size bytes (1 to one part) from chunk firstChunk.
void PartCv(const Key& key, const std::uint8_t* data, std::size_t size, std::uint64_t firstChunk,
            std::vector<std::uint8_t>& cvs, std::uint8_t* out) {
    const std::size_t whole = size / kChunk;
    const std::size_t chunks = whole + (size % kChunk != 0 ? 1 : 0);
    cvs.resize(kPartChunks * kCv);
    const std::uint8_t* inputs[kPartChunks];
    for (std::size_t i = 0; i < whole; ++i) inputs[i] = data + i * kChunk;
    blake3_hash_many(inputs, whole, kChunk / BLAKE3_BLOCK_LEN, key.words, firstChunk, true, 0, kChunkStart, kChunkEnd,
                     cvs.data());
    if (whole < chunks) ChunkCv(key, data + whole * kChunk, size % kChunk, firstChunk + whole, cvs.data() + whole * kCv);
    if (chunks == 1) {
        std::memcpy(out, cvs.data(), kCv);
        return;
    }
    JoinCvs(key, cvs, chunks, false, out);
}

std::size_t HashThreads() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores / 2, 1, kMaxHashThreads);
}

// Every part read and hashed by a few threads, each with its own reader and buffer. False
// when a part could not be read whole (a read error, or the file shrank meanwhile).
template <typename Open>
bool HashPartsInParallel(const Open& open, HashInput& first, std::uint64_t size, Digest& out) {
    const Key key = PlainKey();
    const auto parts = static_cast<std::size_t>((size + kPart - 1) / kPart);
    std::vector<std::uint8_t> partCvs(parts * kCv);
    WorkerPool pool(std::min(parts, HashThreads()));
    struct Worker {
        HashInput input;
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> cvs;
    };
    std::vector<Worker> workers(pool.Size());
    std::atomic<bool> failed{false};
    pool.ForEach(parts, [&](std::size_t w, std::size_t part) {
        if (failed.load()) return;
        Worker& worker = workers[w];
        HashInput& input = w == 0 ? first : worker.input;
        if (!input.IsOpen()) input = open();
        worker.buffer.resize(kPart);
        const std::uint64_t offset = static_cast<std::uint64_t>(part) * kPart;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kPart, size - offset));
        std::size_t got = 0;
        if (!input.ReadAt(offset, worker.buffer.data(), length, got) || got != length) {
            failed.store(true);
            return;
        }
        PartCv(key, worker.buffer.data(), length, static_cast<std::uint64_t>(part) * kPartChunks, worker.cvs,
               partCvs.data() + part * kCv);
    });
    if (failed.load()) return false;
    JoinCvs(key, partCvs, parts, true, out.data());
    return true;
}

// The head already read (a whole first block), then the rest of the file to its end,
// whatever its size has become.
bool HashStreaming(HashInput& in, const std::uint8_t* head, std::size_t headSize, Digest& out) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, head, headSize);
    std::vector<std::uint8_t> block(kLargeReadBlock);
    for (std::uint64_t offset = headSize;;) {
        std::size_t got = 0;
        if (!in.ReadAt(offset, block.data(), block.size(), got)) return false;  // a read error, not the end
        blake3_hasher_update(&hasher, block.data(), got);
        offset += got;
        if (got < block.size()) break;  // the end of the file
    }
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return true;
}

// Most files of an installation are small: one read into a buffer on the stack finds
// their end, and nothing else is asked of the file. A large file is hashed in parts on
// several threads; should it have changed size meanwhile (a part read short, or more
// bytes after its end), it is hashed again from the start as it is then. Other files
// continue through a larger block.
template <typename Open>
bool HashOpened(const Open& open, Digest& out) {
    HashInput in = open();
    if (!in.IsOpen()) return false;
    std::uint8_t head[kReadBlock];
    std::size_t got = 0;
    if (!in.ReadAt(0, head, sizeof(head), got)) return false;
    if (got < sizeof(head)) {
        blake3_hasher hasher;
        blake3_hasher_init(&hasher);
        blake3_hasher_update(&hasher, head, got);
        blake3_hasher_finalize(&hasher, out.data(), out.size());
        return true;
    }
    std::uint64_t size = 0;
    if (in.Size(size) && size >= kParallelHashMinSize) {
        Digest digest{};
        std::uint8_t probe = 0;
        std::size_t beyond = 0;
        if (HashPartsInParallel(open, in, size, digest) && in.ReadAt(size, &probe, 1, beyond) && beyond == 0) {
            out = digest;
            return true;
        }
        if (!in.ReadAt(0, head, sizeof(head), got)) return false;
    }
    return HashStreaming(in, head, got, out);
}

}  // namespace

Digest Blake3Digest(const std::vector<std::uint8_t>& bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    Digest digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return digest;
}

bool HashFileBlake3(const std::filesystem::path& path, Digest& out) {
    return HashOpened([&] { return HashInput(path); }, out);
}

bool HashFileBlake3(const HashFolder& folder, std::wstring_view name, Digest& out) {
    return HashOpened([&] { return HashInput(folder, name); }, out);
}

std::string DigestToHex(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

bool ParseDigestHex(std::string_view text, Digest& out) {
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxRelativePath || path.front() == '/') return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!IsSafeSegment(segment)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool IsSafeExecutableName(std::string_view name) {
    if (!IsSafeRelativePath(name) || name.find('/') != std::string_view::npos || name.size() <= 4) return false;
    const std::string_view ext = name.substr(name.size() - 4);
    return ext == ".exe" || ext == ".EXE" || ext == ".Exe";
}

}  // namespace launcher
