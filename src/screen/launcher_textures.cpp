#include "screen/launcher_textures.h"

namespace launcher {
namespace {

// A broken embedded image falls back to the file without a log line; only a file that
// exists and does not decode is logged (by the file loader).
void LoadImage(Texture& texture, SDL_Renderer* renderer, int resource, const std::filesystem::path& file) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (LoadResourceBytes(resource, data, size) && texture.LoadFromMemory(renderer, data, size)) return;
    LoadTextureFromFile(texture, renderer, file);
}

}  // namespace

void LauncherTextures::Load(SDL_Renderer* renderer, const std::filesystem::path& skinDir) {
    LoadImage(background, renderer, kBackgroundImageResource, skinDir / L"background.png");
    LoadImage(logo, renderer, kLogoImageResource, skinDir / L"logo.png");
    const void* data = nullptr;
    std::size_t size = 0;
    if (LoadResourceBytes(kBackgroundVideoResource, data, size)) video.Open(renderer, data, size);
}

}  // namespace launcher
