#pragma once

#include <filesystem>

#include <SDL3/SDL.h>

#include "screen/background_video.h"
#include "screen/texture.h"

namespace launcher {

// The launcher's own images and its background video, loaded once at start. Members go
// in reverse order: the video (and Media Foundation) first, then the logo, then the
// background; all while the renderer still exists.
struct LauncherTextures {
    Texture background;
    Texture logo;
    BackgroundVideo video;

    // Each image from its resource, else from its file in the skin folder; an image that
    // neither gives stays empty. The video only from its resource.
    void Load(SDL_Renderer* renderer, const std::filesystem::path& skinDir);
};

}  // namespace launcher
