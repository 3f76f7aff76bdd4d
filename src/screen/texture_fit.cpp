#include "screen/texture_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace launcher {
namespace {

// Sums of one output pixel's source pixels: colours weighted by alpha, and plain for a
// pixel whose sources are all transparent (its colour still shows through filtering).
struct Sums {
    std::uint64_t weighted[3] = {0, 0, 0};
    std::uint64_t plain[3] = {0, 0, 0};
    std::uint64_t alpha = 0;
    std::uint64_t count = 0;
};

// Where output column or row i starts in the source run: the run divided evenly.
std::vector<int> Bounds(int source, int output) {
    std::vector<int> bounds(static_cast<std::size_t>(output) + 1);
    for (int i = 0; i <= output; ++i)
        bounds[static_cast<std::size_t>(i)] =
            static_cast<int>(static_cast<std::int64_t>(i) * source / output);
    return bounds;
}

void Store(const Sums& s, std::uint8_t* out) {
    for (int c = 0; c < 3; ++c) {
        const std::uint64_t value = s.alpha > 0 ? (s.weighted[c] + s.alpha / 2) / s.alpha
                                                : (s.plain[c] + s.count / 2) / s.count;
        out[c] = static_cast<std::uint8_t>(value);
    }
    out[3] = static_cast<std::uint8_t>((s.alpha + s.count / 2) / s.count);
}

}  // namespace

PixelRect CoverCropRect(int width, int height, CoverArea area) {
    if (width <= 0 || height <= 0 || area.width <= 0 || area.height <= 0) return {0, 0, std::max(width, 0), std::max(height, 0)};
    // The scale that fills the area; what the area shows is its size at that scale.
    const double scale = std::max(static_cast<double>(area.width) / width, static_cast<double>(area.height) / height);
    const int w = std::clamp(static_cast<int>(std::lround(area.width / scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(area.height / scale)), 1, height);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

bool NeedsReductionFor(int width, int height, CoverArea area) {
    if (width <= 0 || height <= 0 || area.width <= 0 || area.height <= 0) return false;
    return static_cast<std::int64_t>(width) * height > 2 * static_cast<std::int64_t>(area.width) * area.height;
}

RgbaPixels ReduceToCoverArea(const std::uint8_t* rgba, int width, int height, CoverArea area) {
    const PixelRect crop = CoverCropRect(width, height, area);
    RgbaPixels out;
    // The crop has the area's aspect: when it is narrower than the area it is lower too.
    out.width = std::max(1, std::min(crop.width, area.width));
    out.height = std::max(1, std::min(crop.height, area.height));
    out.bytes.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    const std::vector<int> columns = Bounds(crop.width, out.width);
    const std::vector<int> rows = Bounds(crop.height, out.height);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<Sums> line(static_cast<std::size_t>(out.width));
    for (int oy = 0; oy < out.height; ++oy) {
        std::fill(line.begin(), line.end(), Sums{});
        for (int sy = rows[static_cast<std::size_t>(oy)]; sy < rows[static_cast<std::size_t>(oy) + 1]; ++sy) {
            const std::uint8_t* row = rgba + static_cast<std::size_t>(crop.y + sy) * stride;
            for (int ox = 0; ox < out.width; ++ox) {
                Sums& s = line[static_cast<std::size_t>(ox)];
                for (int sx = columns[static_cast<std::size_t>(ox)]; sx < columns[static_cast<std::size_t>(ox) + 1];
                     ++sx) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(crop.x + sx) * 4;
                    for (int c = 0; c < 3; ++c) {
                        s.weighted[c] += static_cast<std::uint64_t>(p[c]) * p[3];
                        s.plain[c] += p[c];
                    }
                    s.alpha += p[3];
                    ++s.count;
                }
            }
        }
        std::uint8_t* target = out.bytes.data() + static_cast<std::size_t>(oy) * static_cast<std::size_t>(out.width) * 4;
        for (int ox = 0; ox < out.width; ++ox) Store(line[static_cast<std::size_t>(ox)], target + ox * 4);
    }
    return out;
}

}  // namespace launcher
