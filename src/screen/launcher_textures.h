#pragma once

#include <filesystem>

#include <SDL3/SDL.h>

#include "screen/texture.h"

namespace launcher {

// The launcher's own images, loaded once at start. Members are destroyed in reverse
// order, so the logo goes before the background; both while the renderer still exists.
struct LauncherTextures {
    Texture background;
    Texture logo;

    // Each image from its resource, else from its file in the skin folder; an image that
    // neither gives stays empty.
    void Load(SDL_Renderer* renderer, const std::filesystem::path& skinDir);
};

}  // namespace launcher
