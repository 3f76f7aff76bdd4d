#pragma once

#include <string>

namespace launcher {

// Values fixed when the launcher is built (see the README for the CMake variables).
enum class BuildValue {
    ManifestUrl,
    ManifestPublicKey,
    NewsUrl,
    LoginHost,
    LoginHostFallback,
    LinkWebsite,
    LinkDiscord,
    LinkForum,
};

// Restores a value from its scrambled form in the executable into a new string.
std::string RestoreBuildValue(BuildValue which);

}  // namespace launcher
