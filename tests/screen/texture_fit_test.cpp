// Fitting decoded pictures to the area that shows them, on pixels made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "screen/texture_fit.h"

using namespace launcher;

namespace {

TEST(CoverCropRect, TheCentreWithTheAreasAspect) {
    struct Case {
        int width, height;
        CoverArea area;
        PixelRect crop;
    };
    const Case cases[] = {
        {3000, 2000, {774, 484}, {0, 62, 3000, 1876}},    // wider area: rows cut at top and bottom
        {1000, 1000, {800, 400}, {0, 250, 1000, 500}},
        {400, 1000, {800, 400}, {0, 400, 400, 200}},
        {2000, 500, {400, 400}, {750, 0, 500, 500}},     // taller area: columns cut at both sides
        {900, 540, {894, 536}, {0, 0, 900, 540}},         // nearly the area's aspect
        {8, 4, {2, 2}, {2, 0, 4, 4}},
        {8, 4, {0, 0}, {0, 0, 8, 4}},                     // no area: the whole picture
        {0, 4, {2, 2}, {0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        const PixelRect r = CoverCropRect(c.width, c.height, c.area);
        EXPECT_EQ(r.x, c.crop.x) << c.width << " x " << c.height;
        EXPECT_EQ(r.y, c.crop.y) << c.width << " x " << c.height;
        EXPECT_EQ(r.width, c.crop.width) << c.width << " x " << c.height;
        EXPECT_EQ(r.height, c.crop.height) << c.width << " x " << c.height;
    }
}

TEST(NeedsReductionFor, MoreThanTwiceTheAreasPixels) {
    EXPECT_FALSE(NeedsReductionFor(774, 968, {774, 484}));
    EXPECT_TRUE(NeedsReductionFor(774, 969, {774, 484}));
    EXPECT_FALSE(NeedsReductionFor(900, 540, {774, 484}));  // the sample slides stay whole
    EXPECT_TRUE(NeedsReductionFor(8192, 8192, {894, 536}));
    EXPECT_FALSE(NeedsReductionFor(8192, 8192, {0, 536}));  // no area
    EXPECT_FALSE(NeedsReductionFor(0, 8192, {894, 536}));
}

using Pixel = std::vector<int>;

Pixel At(const RgbaPixels& p, int x, int y) {
    const std::uint8_t* q = p.bytes.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {q[0], q[1], q[2], q[3]};
}

TEST(ReduceToCoverArea, EachPixelIsTheMeanOfWhatItCovers) {
    // 8 x 4 for a 2 x 2 area: the middle 4 x 4, each output pixel from a 2 x 2 block.
    std::vector<std::uint8_t> rgba(8 * 4 * 4, 0);
    const auto set = [&](int x, int y, Pixel v) {
        for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 8 + x) * 4 + c] = static_cast<std::uint8_t>(v[c]);
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) set(x, y, {255, 0, 255, 255});  // what is cut off: magenta
    // Top left block: four opaque greys.
    set(2, 0, {10, 10, 10, 255});
    set(3, 0, {20, 20, 20, 255});
    set(2, 1, {30, 30, 30, 255});
    set(3, 1, {41, 41, 41, 255});
    // Top right block: one opaque red among transparent black: red, a quarter opaque.
    set(4, 0, {255, 0, 0, 255});
    set(5, 0, {0, 0, 0, 0});
    set(4, 1, {0, 0, 0, 0});
    set(5, 1, {0, 0, 0, 0});
    // Bottom left block: all transparent, its plain mean colour kept.
    set(2, 2, {100, 0, 0, 0});
    set(3, 2, {200, 0, 0, 0});
    set(2, 3, {100, 40, 0, 0});
    set(3, 3, {200, 40, 0, 0});
    // Bottom right block: opaque blue.
    for (int y = 2; y < 4; ++y)
        for (int x = 4; x < 6; ++x) set(x, y, {0, 0, 255, 255});

    const RgbaPixels out = ReduceToCoverArea(rgba.data(), 8, 4, {2, 2});
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 2);
    ASSERT_EQ(out.bytes.size(), 16u);
    EXPECT_EQ(At(out, 0, 0), (Pixel{25, 25, 25, 255}));
    EXPECT_EQ(At(out, 1, 0), (Pixel{255, 0, 0, 64}));
    EXPECT_EQ(At(out, 0, 1), (Pixel{150, 20, 0, 0}));
    EXPECT_EQ(At(out, 1, 1), (Pixel{0, 0, 255, 255}));
}

TEST(ReduceToCoverArea, NeverLargerThanTheAreaAndNeverScaledUp) {
    struct Case {
        int width, height;
        CoverArea area;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {3000, 2000, {774, 484}, 774, 484},
        {774, 6000, {774, 484}, 774, 484},  // only cut
        {400, 4000, {774, 484}, 400, 250},  // narrower than the area: cut to its aspect, not enlarged
        {5, 3, {774, 484}, 5, 3},
        {1, 4096, {774, 484}, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(c.width) * c.height * 4, 128);
        const RgbaPixels out = ReduceToCoverArea(rgba.data(), c.width, c.height, c.area);
        EXPECT_EQ(out.width, c.outWidth) << c.width << " x " << c.height;
        EXPECT_EQ(out.height, c.outHeight) << c.width << " x " << c.height;
        EXPECT_EQ(out.bytes.size(), static_cast<std::size_t>(out.width) * out.height * 4);
        EXPECT_EQ(At(out, out.width - 1, out.height - 1), (Pixel{128, 128, 128, 128}));
    }
}

}  // namespace
