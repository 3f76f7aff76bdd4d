// Built with the launcher's own resource table (textures_test.rc includes it).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "core/text.h"
#include "screen/launcher_textures.h"
#include "screen/texture.h"
#include "testkit/log_capture.h"
#include "testkit/render.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;

namespace {

// Both helpers only join a path below the source tree, so a missing file shows up later, where the
// test reads or copies it.
std::filesystem::path Data(const char* name) { return SourceDir() / L"tests" / L"screen" / L"data" / name; }
std::filesystem::path Resource(const char* name) { return SourceDir() / L"resources" / name; }

// The folder is created first because copy_file does not create it. These overloads throw on
// failure, so a test stops there instead of going on without its file.
void Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The tolerance is inclusive and applies to each channel by itself. The checks are EXPECTs, so one
// bad pixel reports all its wrong channels at once.
void ExpectNear(const Rgba& got, const Rgba& want, int tolerance, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

TEST(EmbeddedResources, TheLauncherCarriesItsArtworkByNumber) {
    struct Case {
        int number;
        const char* file;
    };
    for (const Case c : {Case{kBackgroundImageResource, "background.png"}, Case{kLogoImageResource, "logo.png"},
                         Case{kBackgroundVideoResource, "background.mp4"}}) {
        const void* data = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE(LoadResourceBytes(c.number, data, size)) << c.number;
        const std::string file = ReadFile(Resource(c.file));
        // Equal sizes are required before the memcmp, which would otherwise read past the shorter
        // of the two buffers.
        ASSERT_EQ(size, file.size()) << c.file;
        EXPECT_EQ(std::memcmp(data, file.data(), size), 0) << c.file;
        // The same bytes again: nothing was copied.
        const void* again = nullptr;
        std::size_t againSize = 0;
        ASSERT_TRUE(LoadResourceBytes(c.number, again, againSize));
        EXPECT_EQ(again, data);
    }
    // Both start out non-empty, so the checks below prove that a failed lookup clears its outputs
    // rather than leaving them as they were.
    const void* data = reinterpret_cast<const void*>(1);
    std::size_t size = 1;
    EXPECT_FALSE(LoadResourceBytes(106, data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

// What the video must be for the player: one H.264 track and no sound, 1300 x 732 (an odd
// width cannot be coded in 4:2:0), no B-frames (each loop would otherwise hold its last
// frame twice), BT.709 limited range (the texture's colour space), 7.7 seconds.
TEST(EmbeddedResources, TheVideoIsCodedAsTheTextureExpects) {
    const void* data = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(LoadResourceBytes(kBackgroundVideoResource, data, size));
    const std::string mp4(static_cast<const char*>(data), size);
    // Counts a four-letter name anywhere in the bytes, without walking the box tree. The search
    // resumes one byte after each hit and ends at npos.
    const auto count = [&](const std::string& box) {
        std::size_t n = 0;
        for (std::size_t at = mp4.find(box); at != std::string::npos; at = mp4.find(box, at + 1)) ++n;
        return n;
    };
    // Reads a big-endian number of up to four bytes, the byte order of MP4: 0x05 0x14 gives 5 *
    // 256 + 20 = 1300. Without the unsigned cast a byte above 127 would be sign-extended and spoil
    // the higher bits.
    const auto number = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(mp4[at + i]);
        return value;
    };
    // A box starts with its four-byte size, so the type of the first box stands at offset 4.
    EXPECT_EQ(mp4.substr(4, 4), "ftyp");
    EXPECT_EQ(count("trak"), 1u);
    EXPECT_EQ(count("soun"), 0u);
    EXPECT_EQ(count("ctts"), 0u);  // composition offsets exist only with B-frames
    // The search starts at the sample description because "avc1" may also appear earlier, among
    // the brands in the ftyp box. If "stsd" is absent, the inner find gives npos, the outer one
    // then does too, and the one assert below covers both.
    const std::size_t entry = mp4.find("avc1", mp4.find("stsd"));
    ASSERT_NE(entry, std::string::npos);
    // Offsets count from the type name, not from the start of the box: 4 bytes of name, 8 of
    // common sample entry fields and 16 reserved ones put the width at 28, with the height right
    // after it.
    EXPECT_EQ(number(entry + 28, 2), 1300u);
    EXPECT_EQ(number(entry + 30, 2), 732u);
    // The colour type follows the box name directly, so both are found as one string of 8 bytes.
    // Three 16-bit codes come next, then a byte whose top bit is the full range flag.
    const std::size_t colour = mp4.find("colrnclx");
    ASSERT_NE(colour, std::string::npos);
    EXPECT_EQ(number(colour + 8, 2), 1u);   // BT.709 primaries
    EXPECT_EQ(number(colour + 10, 2), 1u);  // BT.709 transfer
    EXPECT_EQ(number(colour + 12, 2), 1u);  // BT.709 matrix
    EXPECT_EQ(number(colour + 14, 1) & 0x80u, 0u);  // limited range
    const std::size_t header = mp4.find("mvhd");
    ASSERT_EQ(number(header + 4, 1), 0u);  // version 0: 32-bit time scale and duration
    // Duration over time scale, multiplied by ten first so that the integer division keeps tenths:
    // 7700 at 1000 units a second gives 77000 / 1000 = 77. Anything from 7.7 up to just under 7.8
    // seconds passes. The product has to fit in 32 bits.
    EXPECT_EQ(number(header + 20, 4) * 10 / number(header + 16, 4), 77u);
}

class Artwork : public RendererTest {};

TEST_F(Artwork, EmbeddedImagesWinOverTheSkinFolder) {
    // The local variable hides the fixture's method from its own initialiser on, hence the
    // explicit this->.
    TestRenderer& renderer = this->renderer();
    ScratchDir skin("skin");
    Copy(Data("rgb.png"), skin / L"background.png");
    Copy(Data("palette.png"), skin / L"logo.png");
    // Declared outside the block, so that messages logged while the textures are destroyed are
    // caught as well.
    LogCapture log;
    {
        LauncherTextures textures;
        textures.Load(renderer, skin.path());
        EXPECT_NE(textures.background.handle, nullptr);
        EXPECT_EQ(textures.background.width, 1300);
        EXPECT_EQ(textures.background.height, 732);
        EXPECT_EQ(textures.logo.width, 180);
        EXPECT_EQ(textures.logo.height, 67);
        // The embedded video is opened along with the images.
        EXPECT_TRUE(textures.video.hasFrame);
        ASSERT_NE(textures.video.texture, nullptr);
        EXPECT_EQ(textures.video.texture->w, 1300);
        EXPECT_EQ(textures.video.texture->h, 732);

        // The video's first frame looks like the still image it was drawn from: the NV12
        // frame is converted with the colour space it was encoded in.
        const auto still = renderer.Draw(textures.background.handle, 130, 73);
        // Both pictures are drawn at about a tenth of their size and into equal areas, which lets
        // the loop below compare them byte by byte.
        const auto frame = renderer.Draw(textures.video.texture, 130, 73);
        ASSERT_EQ(still.size(), frame.size());
        ASSERT_FALSE(still.empty());
        long long difference = 0;
        for (std::size_t i = 0; i < still.size(); ++i) difference += std::abs(int(still[i]) - int(frame[i]));
        EXPECT_LT(double(difference) / double(still.size()), 4.0);
        // Catches an even tint that the average above lets through: red 10 levels off everywhere
        // adds at most 10 / 3 to that average, which is under 4, but fails here.
        ExpectNear(MeanColour(frame), MeanColour(still), 3, "mean colour of the first frame");
        // A pixel in the moon's crescent is bright in both.
        const Rgba moon = PixelAt(frame, 130, 69, 12);
        // Two black pictures would also agree with each other, so this asks for real content. The
        // sum must exceed 360, an average of 120 a channel, which leaves room for a tint.
        EXPECT_GT(moon.r + moon.g + moon.b, 3 * 120) << moon.r << "," << moon.g << "," << moon.b;

        // The logo is transparent around its letters.
        const auto logo = renderer.Draw(textures.logo.handle, 180, 67, {0, 255, 0, 255});
        ASSERT_FALSE(logo.empty());
        ExpectNear(PixelAt(logo, 180, 1, 1), {0, 255, 0, 255}, 2, "logo corner");
        // The logo is drawn at its own size, so these are its own pixel coordinates. The green
        // backdrop has no red, so a red above 150 can only come from the letter.
        const Rgba letter = PixelAt(logo, 180, 24, 25);  // in the stem of the T
        EXPECT_GT(letter.r, 150);
        EXPECT_LT(letter.g, 250);
    }
    // The message is evaluated only when the check fails, so the index is never applied to an
    // empty list.
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
}

// --- Decoding files --------------------------------------------------------------------------

class TextureFiles : public RendererTest {
protected:
    // The member hides the base class method of the same name, so the call has to be qualified.
    TestRenderer& renderer = RendererTest::renderer();
    ScratchDir dir{"textures"};
    // GoogleTest builds a new fixture for each test, so the log starts empty. The tests that
    // compare the whole list of messages rely on that.
    LogCapture log;

    // Returns the path, so that a case table can create a file and name it in one expression.
    std::filesystem::path Put(const char* name, const std::string& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    std::filesystem::path PutCopy(const char* name, const std::filesystem::path& from) {
        Copy(from, dir / name);
        return dir / name;
    }
};

TEST_F(TextureFiles, LoadsOrFailsAsTheFileDeserves) {
    struct Case {
        const char* what;
        std::filesystem::path file;
        bool ok;
        int width, height;
        // A file that is missing or empty fails silently; one that has content but cannot be used
        // fails with one warning.
        bool warns;
    };
    // Half of a real PNG keeps its signature and header, so it is still recognised as a PNG and
    // the failure comes from the missing picture data.
    std::string truncated = ReadFile(Resource("background.png"));
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"missing file", dir / L"absent.png", false, 0, 0, false},
        {"empty file", Put("empty.png", ""), false, 0, 0, false},
        {"text instead of an image", PutCopy("logo.png", Data("not_an_image.txt")), false, 0, 0, true},
        {"truncated PNG", Put("half.png", truncated), false, 0, 0, true},
        {"palette PNG with a transparent entry", Data("palette.png"), true, 24, 16, false},
        {"RGB PNG without alpha", Data("rgb.png"), true, 20, 10, false},
        {"grey PNG", Data("grey.png"), true, 9, 7, false},
        {"JPEG", Data("photo.jpg"), true, 64, 36, false},
        {"JPEG under a .png name", PutCopy("photo.png", Data("photo.jpg")), true, 64, 36, false},
        {"8192 pixels wide", Data("wide_8192.png"), true, 8192, 1, false},
        {"8193 pixels wide", Data("wide_8193.png"), false, 0, 0, true},
        {"8193 pixels tall", Data("tall_8193.png"), false, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The log grows over the whole table, so each case is measured against the count before
        // it. The texture is new each time, so a failed load must leave it at null and 0 x 0.
        const std::size_t before = log.Messages().size();
        Texture texture;
        EXPECT_EQ(LoadTextureFromFile(texture, renderer, c.file), c.ok) << c.what;
        EXPECT_EQ(texture.handle != nullptr, c.ok) << c.what;
        EXPECT_EQ(texture.width, c.width) << c.what;
        EXPECT_EQ(texture.height, c.height) << c.what;
        const auto lines = log.Messages();
        // Fatal on a mismatch, because back() below needs at least one message.
        ASSERT_EQ(lines.size(), before + (c.warns ? 1 : 0)) << c.what;
        if (c.warns) {
            EXPECT_EQ(lines.back(), "WARN  texture decode failed: " + PathForLog(c.file)) << c.what;
        }
    }
}

TEST_F(TextureFiles, AFileOverTheReadCapIsNotDecoded) {
    // A valid image padded with zeros: the decoder ignores what follows the image, so only
    // the cap on the bytes read tells the two apart.
    const std::filesystem::path atCap = PutCopy("at_cap.png", Data("rgb.png"));
    // The cap is inclusive: a file of exactly this many bytes loads, one byte more is refused.
    std::filesystem::resize_file(atCap, kMaxImageFileBytes);
    const std::filesystem::path overCap = PutCopy("over_cap.png", Data("rgb.png"));
    std::filesystem::resize_file(overCap, kMaxImageFileBytes + 1);

    Texture texture;
    EXPECT_TRUE(LoadTextureFromFile(texture, renderer, atCap));
    EXPECT_EQ(texture.width, 20);
    Texture over;
    EXPECT_FALSE(LoadTextureFromFile(over, renderer, overCap));
    EXPECT_EQ(over.handle, nullptr);
    // One message for two loads: the file at the cap has to stay silent.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"WARN  texture decode failed: " + PathForLog(overCap)});
}

TEST_F(TextureFiles, APictureOverThePixelBoundIsNotDecoded) {
    const std::filesystem::path atBound = dir / L"at_bound.png";
    const std::filesystem::path overBound = dir / L"over_bound.png";
    // 4096 x 4096 is 16,777,216 pixels, the largest count accepted here; one more row is refused.
    // Both heights are far below the 8192 limit on a side, so it is the product that decides.
    ASSERT_TRUE(WriteTestPng(atBound, 4096, 4096, {10, 20, 30, 255}));
    ASSERT_TRUE(WriteTestPng(overBound, 4096, 4097, {10, 20, 30, 255}));
    Texture texture;
    EXPECT_TRUE(LoadTextureFromFile(texture, renderer, atBound));  // without an area: whole
    EXPECT_EQ(texture.width, 4096);
    EXPECT_EQ(texture.height, 4096);
    Texture over;
    EXPECT_FALSE(LoadTextureFromFile(over, renderer, overBound));
    EXPECT_EQ(over.handle, nullptr);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"WARN  texture decode failed: " + PathForLog(overBound)});
}

TEST_F(TextureFiles, PixelsArriveAsRgbaWithTheirAlpha) {
    Texture rgb;
    ASSERT_TRUE(LoadTextureFromFile(rgb, renderer, Data("rgb.png")));
    // The green backdrop would show through wherever alpha was lost. The expected colours differ
    // in red and blue, so swapped channels fail too: {200, 30, 10} would arrive as {10, 30, 200}.
    const auto plain = renderer.Draw(rgb.handle, 20, 10, {0, 255, 0, 255});
    ASSERT_FALSE(plain.empty());
    ExpectNear(PixelAt(plain, 20, 2, 5), {200, 30, 10, 255}, 2, "left half: opaque red");
    ExpectNear(PixelAt(plain, 20, 17, 5), {10, 40, 220, 255}, 2, "right half: opaque blue");

    Texture palette;
    ASSERT_TRUE(LoadTextureFromFile(palette, renderer, Data("palette.png")));
    const auto indexed = renderer.Draw(palette.handle, 24, 16, {0, 255, 0, 255});
    ASSERT_FALSE(indexed.empty());
    ExpectNear(PixelAt(indexed, 24, 8, 2), {228, 188, 102, 255}, 2, "palette entry 0: gold");
    ExpectNear(PixelAt(indexed, 24, 20, 12), {30, 58, 74, 255}, 2, "palette entry 1");
    ExpectNear(PixelAt(indexed, 24, 2, 13), {0, 255, 0, 255}, 2, "transparent entry shows what is under it");

    Texture grey;
    ASSERT_TRUE(LoadTextureFromFile(grey, renderer, Data("grey.png")));
    const auto g = renderer.Draw(grey.handle, 9, 7);
    ASSERT_FALSE(g.empty());
    ExpectNear(PixelAt(g, 9, 4, 3), {128, 128, 128, 255}, 2, "grey");
}

TEST_F(TextureFiles, AFailedLoadKeepsThePreviousImage) {
    Texture texture;
    ASSERT_TRUE(LoadTextureFromFile(texture, renderer, Data("rgb.png")));
    SDL_Texture* const first = texture.handle;
    const std::string text = ReadFile(Data("not_an_image.txt"));

    // Three separate ways to fail: no data despite a size, data with size zero, and bytes that are
    // no image. The file loader then has to keep the old image in the same way.
    EXPECT_FALSE(texture.LoadFromMemory(renderer, nullptr, 10));
    EXPECT_FALSE(texture.LoadFromMemory(renderer, text.data(), 0));
    EXPECT_FALSE(texture.LoadFromMemory(renderer, text.data(), text.size()));
    EXPECT_FALSE(LoadTextureFromFile(texture, renderer, Data("not_an_image.txt")));
    EXPECT_EQ(texture.handle, first);
    EXPECT_EQ(texture.width, 20);
    EXPECT_EQ(texture.height, 10);

    // Without a renderer nothing can be created, and the old image stays too.
    const std::string png = ReadFile(Data("palette.png"));
    // The bytes are a valid PNG, as the load below proves, so the missing renderer is the sole
    // reason for this failure.
    EXPECT_FALSE(texture.LoadFromMemory(nullptr, png.data(), png.size()));
    EXPECT_EQ(texture.handle, first);

    // A good load replaces it.
    ASSERT_TRUE(texture.LoadFromMemory(renderer, png.data(), png.size()));
    // Not compared with the old handle, since a new texture may be given the address of the freed
    // one. The change from 20 x 10 to 24 x 16 shows the replacement.
    EXPECT_NE(texture.handle, nullptr);
    EXPECT_EQ(texture.width, 24);
    EXPECT_EQ(texture.height, 16);
}

TEST_F(TextureFiles, MovingHandsTheTextureOver) {
    Texture source;
    ASSERT_TRUE(LoadTextureFromFile(source, renderer, Data("rgb.png")));
    SDL_Texture* const handle = source.handle;

    Texture moved(std::move(source));
    EXPECT_EQ(moved.handle, handle);
    EXPECT_EQ(moved.width, 20);
    EXPECT_EQ(moved.height, 10);
    EXPECT_EQ(source.handle, nullptr);  // NOLINT: the moved-from state is what is tested
    EXPECT_EQ(source.width, 0);
    EXPECT_EQ(source.height, 0);

    // The target already holds a 9 x 7 image, so the assignment has to replace something, unlike
    // the move construction above.
    Texture other;
    ASSERT_TRUE(LoadTextureFromFile(other, renderer, Data("grey.png")));
    other = std::move(moved);
    EXPECT_EQ(other.handle, handle);
    EXPECT_EQ(other.width, 20);
    EXPECT_EQ(moved.handle, nullptr);  // NOLINT
    EXPECT_EQ(moved.width, 0);

    // The texture still works after two moves, and the emptied records destroy nothing.
    EXPECT_FALSE(renderer.Draw(other.handle, 20, 10).empty());
    // SDL keeps its last error until it is cleared, so after this any text comes from the two
    // assignments below.
    SDL_ClearError();
    source = Texture();
    moved = Texture();
    EXPECT_STREQ(SDL_GetError(), "");
    // Drawn again after both emptied records were assigned to, which proves that neither still
    // reached the texture now held by other.
    ExpectNear(PixelAt(renderer.Draw(other.handle, 20, 10), 20, 2, 5), {200, 30, 10, 255}, 2, "after the moves");
}

}  // namespace
