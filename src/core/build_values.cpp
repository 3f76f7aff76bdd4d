#include "core/build_values.h"

#include <cstddef>
#include <cstdint>

namespace launcher {
namespace {

struct ScrambledValue {
    std::uint16_t length;
    std::uint8_t salt;
    std::uint8_t bytes[512];
};

// Each byte is mixed with a key that depends on its position and on the value's salt, so
// no value stands in the image as plain text.
constexpr ScrambledValue kValues[] = {
#include "build_values_data.inc"
};

std::uint8_t KeyAt(std::size_t index, std::uint8_t salt) {
    return static_cast<std::uint8_t>((index * 167 + salt * 31u + 89) & 0xff);
}

}  // namespace

std::string RestoreBuildValue(BuildValue which) {
    const ScrambledValue& v = kValues[static_cast<std::size_t>(which)];
    std::string text(v.length, '\0');
    for (std::size_t i = 0; i < v.length; ++i)
        text[i] = static_cast<char>(v.bytes[i] ^ KeyAt(i, v.salt));
    return text;
}

}  // namespace launcher
