/*
 * Builds request addresses and decides which ones may be used. JoinUrl puts a base and an encoded
 * path together without judging the result, so a joined address still has to go through one of the
 * two predicates. Those test the length first, then scheme and host, and scan the bytes last.
 * Nothing here keeps state, and the work is done on bytes, not characters.
 */
#include "update/url.h"

#include <cstddef>

namespace launcher {
namespace {

constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";

// The parameter is unsigned so that bytes from 0x80 up pass; as negative chars they would fall
// below 0x21 and be refused. The first test covers the control bytes and the space.
bool IsForbiddenByte(unsigned char c) {
    if (c < 0x21 || c == 0x7F) return true;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '|':
            return true;
        default:
            return false;
    }
}

bool HasOnlyUrlBytes(std::string_view url) {
    for (const char c : url)
        if (IsForbiddenByte(static_cast<unsigned char>(c))) return false;
    return true;
}

// The scheme must be followed by at least one byte, and that byte must start a host
// rather than a third slash.
bool HasHostAfter(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme && url[scheme.size()] != '/';
}

bool IsUnreservedOrSlash(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string EncodeUrlPath(std::string_view path) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreservedOrSlash(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // High half first: a space (0x20) gives "%20". A "%" is encoded as well, so a path
            // must arrive unencoded: "a%20b" would become "a%2520b".
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string JoinUrl(const std::string& base, std::string_view path) {
    if (path.size() >= 3 && path.find("://") != std::string_view::npos) return std::string(path);
    std::string url = base;
    if (!url.empty() && url.back() != '/') url += '/';
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    url += EncodeUrlPath(path);
    return url;
}

bool IsAllowedUrl(std::string_view url) {
    if (url.size() > kMaxUrlBytes) return false;
    if (!HasHostAfter(url, kHttps) && !HasHostAfter(url, kHttp)) return false;
    return HasOnlyUrlBytes(url);
}

bool IsHttpsUrl(std::string_view url) {
    if (url.size() > kMaxUrlBytes) return false;
    if (!HasHostAfter(url, kHttps)) return false;
    return HasOnlyUrlBytes(url);
}

}  // namespace launcher
