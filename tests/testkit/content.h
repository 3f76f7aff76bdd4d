#pragma once

// Content records for tests that build objects by hand.
#include <string>
#include <string_view>

#include "update/manifest.h"

namespace launcher::test {

// The manifest record of an uncompressed file with this content.
AssetDesc PlainAsset(std::string path, std::string_view content);

// The content as one raw LZ4 block, as the publisher's tool writes LZ4 objects.
std::string Lz4Block(std::string_view content);

}  // namespace launcher::test
