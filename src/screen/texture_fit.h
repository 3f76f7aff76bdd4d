#pragma once

// Fitting a decoded picture to the area it is shown in, before it becomes a texture.
#include <cstdint>
#include <vector>

namespace launcher {

// The size of an area that shows a picture by cover cropping: the picture is scaled to
// fill it, its centre kept and what overhangs cut. A zero side means no area.
struct CoverArea {
    int width = 0;
    int height = 0;
};

// A rectangle of a picture's pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// RGBA pixels, rows of width * 4 bytes.
struct RgbaPixels {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
};

// The part of a width x height picture that cover cropping shows in the area: centred,
// with the area's aspect, as large as the picture allows.
PixelRect CoverCropRect(int width, int height, CoverArea area);

// Whether a picture of this size is worth reducing for the area: it holds more than twice
// the area's pixels. A picture near the area's size stays whole and sharp.
bool NeedsReductionFor(int width, int height, CoverArea area);

// The part of the picture that the area shows, scaled down (by the mean of the pixels
// each output pixel covers, colours weighted by their alpha) to at most the area's size;
// never scaled up. The result holds at most the area's pixels.
RgbaPixels ReduceToCoverArea(const std::uint8_t* rgba, int width, int height, CoverArea area);

}  // namespace launcher
