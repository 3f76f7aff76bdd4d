#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "screen/main_screen.h"
#include "screen/slides.h"
#include "testkit/log_capture.h"
#include "testkit/render.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;

namespace {

std::filesystem::path Data(const char* name) { return SourceDir() / L"tests" / L"screen" / L"data" / name; }

// Pictures told apart by their sizes.
struct Picture {
    const char* file;
    // Must match the real pixel size of the file, and no two pictures may share a size; 0 x 0
    // marks the file that is no picture.
    int width, height;
};
constexpr Picture kRgb{"rgb.png", 20, 10};
constexpr Picture kPalette{"palette.png", 24, 16};
constexpr Picture kGrey{"grey.png", 9, 7};
constexpr Picture kPhoto{"photo.jpg", 64, 36};
constexpr Picture kText{"not_an_image.txt", 0, 0};

// The slide area of the launcher's window at its first size, 1180 x 680: 774 x 484.
const CoverArea kArea = ui::SlideAreaFor(1180, 680);

class Slides : public RendererTest {
protected:
    // The member hides the base class's function of the same name, hence the qualified call.
    TestRenderer& renderer = RendererTest::renderer();
    ScratchDir dir{"news"};
    LogCapture log;

    void Put(const std::string& name, const Picture& picture) {
        // Throws if the name is already taken, so a test can use each name only once.
        std::filesystem::copy_file(Data(picture.file), dir / name);
    }

    // The sizes of the loaded slides, in list order; also checks that captions are empty.
    std::vector<std::pair<int, int>> Load(const std::filesystem::path& folder) {
        std::vector<std::pair<int, int>> sizes;
        for (const NewsSlide& slide : LoadSlides(renderer, folder, kArea)) {
            EXPECT_NE(slide.texture.handle, nullptr);
            EXPECT_TRUE(slide.title.empty());
            EXPECT_TRUE(slide.subtitle.empty());
            sizes.emplace_back(slide.texture.width, slide.texture.height);
        }
        return sizes;
    }
};

using Sizes = std::vector<std::pair<int, int>>;

TEST_F(Slides, NothingToShow) {
    EXPECT_TRUE(Load(dir / L"missing").empty());
    EXPECT_TRUE(Load(dir.path()).empty());
    Put("slide_1.png", kRgb);  // without slide_0.png the search stops at once
    Put("slide_0.jpg", kPhoto);  // only .png names are looked for
    EXPECT_TRUE(Load(dir.path()).empty());
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Slides, TheSearchStopsAtTheFirstMissingNumber) {
    Put("slide_0.png", kRgb);
    Put("slide_1.png", kPalette);
    Put("slide_3.png", kGrey);
    // Number 2 is missing, so the 9 x 7 picture at number 3 is not reached.
    EXPECT_EQ(Load(dir.path()), (Sizes{{20, 10}, {24, 16}}));
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Slides, AFileThatDoesNotLoadIsSkipped) {
    Put("slide_0.png", kRgb);
    Put("slide_1.png", kText);
    Put("slide_2.png", kGrey);
    WriteFile(dir / L"slide_3.png", "");  // empty: skipped without a line
    Put("slide_4.png", kPalette);
    // Unlike a missing number, a bad file does not end the search: numbers 2 and 4 still load, and
    // the list closes up.
    EXPECT_EQ(Load(dir.path()), (Sizes{{20, 10}, {9, 7}, {24, 16}}));
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"WARN  texture decode failed: " + PathForLog(dir / L"slide_1.png")});
}

TEST_F(Slides, AtMostEightInNumberOrderAndOtherFilesIgnored) {
    // No picture stands next to its like, so two swapped neighbours would show in the sizes.
    const Picture order[] = {kGrey, kRgb, kPalette, kPhoto, kRgb, kGrey, kPalette, kPhoto};
    for (int i = 0; i < 8; ++i) Put("slide_" + std::to_string(i) + ".png", order[i]);
    Put("slide_1.png.bak", kText);
    Put("slide_8.png", kText);  // never read: it would leave a decode warning
    Put("slide_9.png", kGrey);
    Put("slide_01.png", kText);
    Put("news.png", kPhoto);
    Put("slide_2.jpg", kPhoto);
    Sizes expected;
    for (const Picture& p : order) expected.emplace_back(p.width, p.height);
    EXPECT_EQ(Load(dir.path()), expected);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Slides, AJpegUnderASlideNameLoads) {
    // The content decides how a file is decoded, not its ending.
    Put("slide_0.png", kPhoto);
    EXPECT_EQ(Load(dir.path()), (Sizes{{64, 36}}));
}

TEST_F(Slides, TheSampleSlidesThatComeWithTheSources) {
    EXPECT_EQ(Load(SourceDir() / L"resources" / L"skin" / L"news"), (Sizes{{900, 540}, {900, 540}, {900, 540}}));
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Slides, APictureFarLargerThanTheAreaKeepsOnlyWhatTheAreaShows) {
    ASSERT_EQ(kArea.width, 774);
    ASSERT_EQ(kArea.height, 484);
    // 3000 x 2000 fills 774 x 484 at a scale of 0.258: the area shows its full width and
    // 1876 of its rows, so 62 rows are cut at the top and at the bottom. Those are red
    // and blue; what shows is green on the left and white on the right.
    const Rgba red{220, 20, 20, 255}, blue{20, 20, 220, 255}, green{20, 200, 40, 255}, white{240, 240, 240, 255};
    ASSERT_TRUE(WriteTestPng(dir / L"slide_0.png", 3000, 2000, green,
                             {{1500, 0, 3000, 2000, white}, {0, 0, 3000, 62, red}, {0, 1938, 3000, 2000, blue}}));
    // Twice the area's pixels stay whole; one row more is reduced.
    ASSERT_TRUE(WriteTestPng(dir / L"slide_1.png", 774, 968, green));
    ASSERT_TRUE(WriteTestPng(dir / L"slide_2.png", 774, 969, green));
    // A tall strip as wide as the area: only cut, never scaled.
    ASSERT_TRUE(WriteTestPng(dir / L"slide_3.png", 774, 6000, green));
    // Narrower than the area: what shows of it keeps its own size.
    ASSERT_TRUE(WriteTestPng(dir / L"slide_4.png", 400, 4000, green));
    std::vector<NewsSlide> slides = LoadSlides(renderer, dir.path(), kArea);
    std::vector<std::pair<int, int>> sizes;
    for (const NewsSlide& slide : slides) sizes.emplace_back(slide.texture.width, slide.texture.height);
    EXPECT_EQ(sizes, (Sizes{{774, 484}, {774, 968}, {774, 484}, {774, 484}, {400, 250}}));
    EXPECT_TRUE(log.Messages().empty());

    ASSERT_FALSE(slides.empty());
    const auto pixels = renderer.Draw(slides[0].texture.handle, 774, 484);
    ASSERT_FALSE(pixels.empty());
    for (const int y : {0, 1, 242, 482, 483}) {
        SCOPED_TRACE(y);
        const Rgba left = PixelAt(pixels, 774, 10, y);
        const Rgba right = PixelAt(pixels, 774, 763, y);
        EXPECT_NEAR(left.r, green.r, 4);
        EXPECT_NEAR(left.g, green.g, 4);
        EXPECT_NEAR(left.b, green.b, 4);
        EXPECT_NEAR(right.r, white.r, 4);
        EXPECT_NEAR(right.b, white.b, 4);
    }
    // The halves meet in the middle.
    EXPECT_NEAR(PixelAt(pixels, 774, 385, 242).r, green.r, 4);
    EXPECT_NEAR(PixelAt(pixels, 774, 388, 242).r, white.r, 4);
}

TEST_F(Slides, PicturesOverTheDecodeBoundAreRefusedBeforeTheyAreDecoded) {
    // 8192 x 8192 would take 256 MiB as pixels: refused, like a file that does not decode.
    ASSERT_TRUE(WriteTestPng(dir / L"slide_0.png", 8192, 8192, {40, 90, 160, 255}));
    ASSERT_TRUE(WriteTestPng(dir / L"slide_1.png", 4097, 4096, {40, 90, 160, 255}));
    ASSERT_TRUE(WriteTestPng(dir / L"slide_2.png", 4096, 4096, {40, 90, 160, 255}));
    ASSERT_TRUE(WriteTestPng(dir / L"slide_3.png", 8192, 2048, {40, 90, 160, 255}));
    EXPECT_EQ(Load(dir.path()), (Sizes{{774, 484}, {774, 484}}));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"WARN  texture decode failed: " + PathForLog(dir / L"slide_0.png"),
                                                         "WARN  texture decode failed: " + PathForLog(dir / L"slide_1.png")}));
}

TEST_F(Slides, ASlideMovesWithItsTexture) {
    Put("slide_0.png", kRgb);
    std::vector<NewsSlide> slides = LoadSlides(renderer, dir.path(), kArea);
    ASSERT_EQ(slides.size(), 1u);
    SDL_Texture* const handle = slides[0].texture.handle;
    NewsSlide moved = std::move(slides[0]);
    EXPECT_EQ(moved.texture.handle, handle);
    EXPECT_EQ(slides[0].texture.handle, nullptr);  // NOLINT: the moved-from state is what is tested
}

}  // namespace
