#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <SDL3/SDL.h>

namespace launcher {

// Raw-data resources of the executable, by number.
inline constexpr int kBackgroundImageResource = 101;
inline constexpr int kLogoImageResource = 102;
inline constexpr int kBackgroundVideoResource = 105;

// Upper bounds for an image taken from a file: what is read, and what is decoded on
// either side. Anything larger counts as undecodable.
inline constexpr std::uintmax_t kMaxImageFileBytes = 64u * 1024 * 1024;
inline constexpr int kMaxImageSide = 8192;

// An owned texture of the 2D renderer with its size; empty (null, 0 x 0) when it holds
// no image. Moving hands the texture over and leaves the source empty.
struct Texture {
    SDL_Texture* handle = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;

    Texture() = default;
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Decodes PNG or JPEG bytes into a new RGBA texture. On success the previous texture
    // is destroyed; on failure the record is left as it was.
    bool LoadFromMemory(SDL_Renderer* renderer, const void* data, std::size_t size);

private:
    void Destroy();
};

// Loads a whole image file into the texture, as LoadFromMemory. A missing or empty file
// fails silently; a file that exists but does not decode (or is over the caps) fails with
// the warning "texture decode failed: <path>".
bool LoadTextureFromFile(Texture& texture, SDL_Renderer* renderer, const std::filesystem::path& path);

// The bytes of raw-data resource `number` in the executable's own module. They stay valid
// for the whole run and are never copied or freed. False when the resource is missing or
// empty (out values are then null and 0).
bool LoadResourceBytes(int number, const void*& data, std::size_t& size);

}  // namespace launcher
