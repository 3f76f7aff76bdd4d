/*
 * Turns encoded image bytes into textures of the SDL renderer and manages their lifetime. A file
 * is size-checked, read whole into memory and passed to the memory decoder, whose pixels are
 * copied into a static texture and then released. The owning record is changed only after the new
 * texture exists.
 */
#include "screen/texture.h"

#include <climits>
#include <fstream>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/text.h"

// The decoder reads memory only, knows PNG and JPEG only, and refuses a side above the
// cap before it allocates the pixels.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
// These macros configure the decoder's implementation, so they have to stand before its include.
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

// The decoder's limit is a macro and the header's a constant; this stops the build if only one is
// changed.
static_assert(STBI_MAX_DIMENSIONS == launcher::kMaxImageSide);

namespace launcher {
namespace {

// Frees the decoder's buffer on every return path, including a failed texture creation.
struct DecodedPixels {
    stbi_uc* pixels = nullptr;
    int width = 0;
    int height = 0;
    ~DecodedPixels() { stbi_image_free(pixels); }
};

}  // namespace

Texture::~Texture() { Destroy(); }

// Emptying the source keeps its destructor from destroying the texture that now belongs here.
Texture::Texture(Texture&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    // Without this test, a self-move would destroy the texture it is meant to keep.
    if (this != &other) {
        Destroy();
        handle = std::exchange(other.handle, nullptr);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
    }
    return *this;
}

void Texture::Destroy() {
    if (handle != nullptr) SDL_DestroyTexture(handle);
    handle = nullptr;
    width = 0;
    height = 0;
}

bool Texture::LoadFromMemory(SDL_Renderer* renderer, const void* data, std::size_t size) {
    // The decoder takes its length as an int, so a larger size must be refused before the cast.
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return false;
    DecodedPixels image;
    int channels = 0;
    image.pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &image.width,
                                         &image.height, &channels, 4);
    if (image.pixels == nullptr) return false;
    // ABGR8888 is R, G, B, A in memory on a little-endian machine: the decoder's order.
    SDL_Texture* created = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                             image.width, image.height);
    if (created == nullptr) return false;
    // The row pitch is in bytes: four per pixel, because four channels were requested whatever the
    // file holds.
    SDL_UpdateTexture(created, nullptr, image.pixels, image.width * 4);
    SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(created, SDL_SCALEMODE_LINEAR);
    Destroy();
    handle = created;
    width = image.width;
    height = image.height;
    return true;
}

bool LoadTextureFromFile(Texture& texture, SDL_Renderer* renderer, const std::filesystem::path& path) {
    // Opening at the end makes the first tellg return the file size; a failed tellg gives -1,
    // which the next test rejects.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) return false;
    const std::streamoff size = file.tellg();
    if (size < 1) return false;
    bool decoded = false;
    // The cap is tested before the buffer is allocated; an oversized file skips to the warning
    // below.
    if (static_cast<std::uintmax_t>(size) <= kMaxImageFileBytes) {
        std::vector<char> bytes(static_cast<std::size_t>(size));
        file.seekg(0);
        file.read(bytes.data(), size);  // a short read leaves zeros, which then do not decode
        decoded = texture.LoadFromMemory(renderer, bytes.data(), bytes.size());
    }
    if (!decoded) log::Warn("texture decode failed: {}", PathForLog(path));
    return decoded;
}

}  // namespace launcher
