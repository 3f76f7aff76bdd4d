#include "update/hashing.h"

#include <blake3.h>

#include "update/atomic_write.h"

namespace launcher {
namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr std::size_t kLargeReadBlock = 1u << 20;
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

}  // namespace

Digest Blake3Digest(const std::vector<std::uint8_t>& bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    Digest digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return digest;
}

// Opened with read and write sharing, so a file in use elsewhere still hashes. Most files
// of an installation are small: they are read in one call into a buffer on the stack;
// what does not fit continues through a larger block.
bool HashFileBlake3(const std::filesystem::path& path, Digest& out) {
    FileHandle in = FileHandle::OpenExisting(path, false);
    if (!in.IsOpen()) return false;
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::uint8_t first[kReadBlock];
    std::uint8_t* buffer = first;
    std::size_t size = sizeof(first);
    std::vector<std::uint8_t> block;
    for (std::size_t got = 0;;) {
        if (!in.Read(buffer, size, got)) return false;  // a read error, not the end
        if (got == 0) break;
        blake3_hasher_update(&hasher, buffer, got);
        if (got == size && buffer == first) {
            block.resize(kLargeReadBlock);
            buffer = block.data();
            size = block.size();
        }
    }
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return true;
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
