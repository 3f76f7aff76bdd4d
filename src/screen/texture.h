#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <SDL3/SDL.h>

#include "screen/texture_fit.h"

namespace launcher {

// Raw-data resources of the executable, by number.
inline constexpr int kBackgroundImageResource = 101;
inline constexpr int kLogoImageResource = 102;
inline constexpr int kBackgroundVideoResource = 105;

// Upper bounds for an image taken from a file: what is read, what is decoded on either
// side, and the pixels decoded (4096 x 4096, 64 MiB as RGBA; decoding holds a picture
// about twice over for a moment, so this bounds what one file can make the launcher take).
// Anything larger counts as undecodable; the header tells before the pixels are decoded.
inline constexpr std::uintmax_t kMaxImageFileBytes = 64u * 1024 * 1024;
inline constexpr int kMaxImageSide = 8192;
inline constexpr std::int64_t kMaxImagePixels = 4096LL * 4096;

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
    // is destroyed; on failure the record is left as it was. With an area, a picture with
    // more than twice its pixels becomes only what the area shows of it by cover cropping,
    // at most the area's size (ReduceToCoverArea): the texture's size is then that size.
    bool LoadFromMemory(SDL_Renderer* renderer, const void* data, std::size_t size, CoverArea area = {});

private:
    void Destroy();
};

// Loads a whole image file into the texture, as LoadFromMemory. A missing or empty file
// fails silently; a file that exists but does not decode (or is over the caps) fails with
// the warning "texture decode failed: <path>".
bool LoadTextureFromFile(Texture& texture, SDL_Renderer* renderer, const std::filesystem::path& path,
                         CoverArea area = {});

// The bytes of raw-data resource `number` in the executable's own module. They stay valid
// for the whole run and are never copied or freed. False when the resource is missing or
// empty (out values are then null and 0).
bool LoadResourceBytes(int number, const void*& data, std::size_t& size);

}  // namespace launcher
