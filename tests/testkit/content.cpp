/*
 * Builds manifest records and LZ4 blocks from in-memory content, so tests need no prepared files.
 */
#include "testkit/content.h"

#include <lz4.h>

#include <vector>

#include "update/hashing.h"

namespace launcher::test {

AssetDesc PlainAsset(std::string path, std::string_view content) {
    AssetDesc a;
    a.path = std::move(path);
    a.blake3 = Blake3Digest(std::vector<std::uint8_t>(content.begin(), content.end()));
    a.size = content.size();
    // Nothing is compressed, so both sizes agree.
    a.compressedSize = content.size();
    return a;
}

std::string Lz4Block(std::string_view content) {
    // Sized for the worst case, then trimmed below to what was written; a failed compression
    // returns 0 and yields an empty string.
    std::string packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(content.size()))), '\0');
    const int n = LZ4_compress_default(content.data(), packed.data(), static_cast<int>(content.size()),
                                       static_cast<int>(packed.size()));
    packed.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return packed;
}

}  // namespace launcher::test
