#pragma once

// The launch token handed to the game client as "--token=<token>": fresh random text for
// each start, so that the client can tell it was started by this launcher. The token is
// never logged or written anywhere.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

inline constexpr std::size_t kLaunchTokenBytes = 32;

// 32 bytes from the system's random number generator as 64 lowercase hexadecimal
// characters; empty when the generator failed (no game is started with a weak token).
std::string MakeLaunchToken();

// The bytes as lowercase hexadecimal text, two characters per byte.
std::string FormatLaunchToken(std::span<const std::uint8_t> bytes);

// Exactly 64 characters, each 0-9 or a-f.
bool IsWellFormedLaunchToken(std::string_view text);

}  // namespace launcher
