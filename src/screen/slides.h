#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "screen/texture.h"

namespace launcher {

// One picture of the main screen's rotating news area. The loader leaves both caption
// texts empty. Members go in reverse order: subtitle, title, then the texture.
struct NewsSlide {
    Texture texture;
    std::string title;
    std::string subtitle;
};

// The news pictures "slide_0.png" to "slide_7.png" of the folder, in number order. The
// search stops at the first number whose file does not exist; a file that does not load
// is skipped. Never fails: nothing to show gives an empty list.
//
// Each picture is loaded for the slide area it fills (Texture::LoadFromMemory): one with
// more than twice the area's pixels keeps only what the area shows, so no slide holds
// more than twice the area's pixels and the eight no more than sixteen times, whatever
// the files hold. The files are decoded one at a time.
std::vector<NewsSlide> LoadSlides(SDL_Renderer* renderer, const std::filesystem::path& folder, CoverArea area);

}  // namespace launcher
