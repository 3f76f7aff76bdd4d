/*
 * Turns encoded pictures into renderer textures with a single owner. LoadTextureFromFile reads a
 * file within the size cap and passes its bytes to LoadFromMemory, which checks the header,
 * decodes, reduces an oversized picture and uploads it. The old handle is given up only once the
 * new texture exists.
 */
#include "screen/texture.h"

#include <climits>
#include <fstream>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/text.h"

// The decoder reads memory only, knows PNG and JPEG only, and refuses a side above the
// cap before it allocates the pixels (the pixel count is checked from the header first).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

// The decoder needs its cap as a macro before the include; changing only one of the two values
// stops the build.
static_assert(STBI_MAX_DIMENSIONS == launcher::kMaxImageSide);

namespace launcher {
namespace {

// Frees the decoder's buffer on every return path; a null pointer is fine.
struct DecodedPixels {
    stbi_uc* pixels = nullptr;
    int width = 0;
    int height = 0;
    ~DecodedPixels() { stbi_image_free(pixels); }
};

}  // namespace

Texture::~Texture() { Destroy(); }

Texture::Texture(Texture&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    // Without this test a self-move would destroy the texture it is meant to keep.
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

bool Texture::LoadFromMemory(SDL_Renderer* renderer, const void* data, std::size_t size, CoverArea area) {
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return false;
    const auto* bytes = static_cast<const stbi_uc*>(data);
    const int length = static_cast<int>(size);
    int infoWidth = 0;
    int infoHeight = 0;
    int channels = 0;
    // The side cap alone is not enough: 8192 x 8192 is 67,108,864 pixels, over the 16,777,216
    // allowed, while 8192 x 2048 just passes.
    if (!stbi_info_from_memory(bytes, length, &infoWidth, &infoHeight, &channels) ||
        static_cast<std::int64_t>(infoWidth) * infoHeight > kMaxImagePixels)
        return false;
    DecodedPixels image;
    // The final 4 forces RGBA whatever the file holds, so rows are w * 4 bytes.
    image.pixels = stbi_load_from_memory(bytes, length, &image.width, &image.height, &channels, 4);
    if (image.pixels == nullptr) return false;
    const stbi_uc* pixels = image.pixels;
    int w = image.width;
    int h = image.height;
    RgbaPixels reduced;
    // For a 640 x 360 area, 1920 x 1080 exceeds twice its 230,400 pixels and becomes 640 x 360.
    if (NeedsReductionFor(w, h, area)) {
        reduced = ReduceToCoverArea(image.pixels, w, h, area);
        // The exchange leaves null for the destructor, preventing a second free.
        stbi_image_free(std::exchange(image.pixels, nullptr));  // before the texture takes its memory
        pixels = reduced.bytes.data();
        w = reduced.width;
        h = reduced.height;
    }
    // ABGR8888 is R, G, B, A in memory on a little-endian machine: the decoder's order.
    SDL_Texture* created = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (created == nullptr) return false;
    SDL_UpdateTexture(created, nullptr, pixels, w * 4);
    SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(created, SDL_SCALEMODE_LINEAR);
    // Must precede the assignments, since it resets all three fields.
    Destroy();
    handle = created;
    width = w;
    height = h;
    return true;
}

bool LoadTextureFromFile(Texture& texture, SDL_Renderer* renderer, const std::filesystem::path& path,
                         CoverArea area) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) return false;
    // Opened at the end, so the position is the size; -1 signals failure.
    const std::streamoff size = file.tellg();
    if (size < 1) return false;
    bool decoded = false;
    if (static_cast<std::uintmax_t>(size) <= kMaxImageFileBytes) {
        std::vector<char> bytes(static_cast<std::size_t>(size));
        file.seekg(0);
        file.read(bytes.data(), size);  // a short read leaves zeros, which then do not decode
        decoded = texture.LoadFromMemory(renderer, bytes.data(), bytes.size(), area);
    }
    if (!decoded) log::Warn("texture decode failed: {}", PathForLog(path));
    return decoded;
}

}  // namespace launcher
