// The main screen driven through the UI's input events, on a real SDL renderer, checked
// by the request flags, the state record, the items the UI submitted and the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>
#include <windows.h>

#include "core/build_values.h"
#include "screen/format.h"
#include "screen/main_screen.h"
#include "screen/open_link.h"
#include "screen/settings_window.h"
#include "screen/widgets.h"
#include "testkit/child_run.h"
#include "testkit/screen_scene.h"

namespace launcher {
namespace {

using test::Box;
using test::Image;
using test::ItemDrawn;
using test::ItemId;
using test::ItemRect;

// Renders the launcher's main screen at a fixed 1180 by 680 and compares item positions, state
// changes and pixels with values worked out from that size. The MainScreen fixture holds
// everything the drawing function needs, and its helpers pass that function to the harness for a
// plain frame, a picture or a click. Tests change the state between frames and read the results
// after the next one. An item's rectangle can be read only after a frame has drawn it, and
// one-frame requests must be read before another frame clears them.
constexpr float kW = 1180.0f;
constexpr float kH = 680.0f;
// The bottom bar is 104 high, so it starts at y = 576.
constexpr float kBarTop = kH - 104.0f;

// A texture of the renderer whose pixels come from a function of (x, y) giving 0xAABBGGRR.
Texture MakeTexture(SDL_Renderer* renderer, int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    // Rows are stored one after another, so pixel (x, y) is at index y * width + x.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y * width + x)] = pixel(x, y);
    Texture texture;
    texture.handle = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
    // On failure the texture goes back with a null handle and without the requested size.
    if (texture.handle == nullptr) return texture;
    // The pitch is in bytes: four for each pixel, with no padding between rows.
    SDL_UpdateTexture(texture.handle, nullptr, pixels.data(), width * 4);
    SDL_SetTextureBlendMode(texture.handle, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture.handle, SDL_SCALEMODE_LINEAR);
    texture.width = width;
    texture.height = height;
    return texture;
}

// Red is in the lowest byte and alpha in the highest, which matches SDL's ABGR8888 as a packed
// 32-bit value.
constexpr std::uint32_t kRed = 0xff0000ff;
constexpr std::uint32_t kGreen = 0xff00ff00;
constexpr std::uint32_t kBlue = 0xffff0000;

// Takes the texture by value and moves it on, so the slide ends up holding it.
NewsSlide Slide(Texture texture) {
    NewsSlide slide;
    slide.texture = std::move(texture);
    return slide;
}

// A point as a pair, for comparisons.
std::pair<float, float> At(ImVec2 point) { return {point.x, point.y}; }

Texture SolidTexture(SDL_Renderer* renderer, std::uint32_t color) {
    return MakeTexture(renderer, 64, 64, [color](int, int) { return color; });
}

// Which of pure red, green or blue a pixel is closest to.
char Hue(Image::Pixel p) {
    // One channel must be above 150 and the others below 100, so (200, 60, 40) is 'r' while a
    // mixed (160, 120, 40) is '?'.
    if (p.r > 150 && p.g < 100 && p.b < 100) return 'r';
    if (p.g > 150 && p.r < 100 && p.b < 100) return 'g';
    if (p.b > 150 && p.r < 100 && p.g < 100) return 'b';
    return '?';
}

class MainScreen : public testing::Test {
protected:
    MainScreen() : MainScreen(false) {}
    // realInput: the window's own events reach the UI, for clicks with the display's pointer.
    explicit MainScreen(bool realInput) : ui(Options(fonts, realInput)) {}
    static test::UiHarness::Options Options(LauncherFonts& fonts, bool realInput) {
        test::UiHarness::Options options = test::ScreenOptions(fonts);
        options.realInput = realInput;
        return options;
    }

    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so the tests can rely on a
        // working harness.
        ASSERT_TRUE(ui.ok());
        window.window = ui.window();
    }

    // The function captures this and reads the members when it runs, so a state change made after
    // Draw() still shows in the next frame.
    std::function<void()> Draw() {
        return [this] { ui::DrawMainScreen(state, textures, fonts, window, &running); };
    }
    void Frame() { ui.Frame(Draw()); }
    Image Capture() { return ui.Capture(Draw()); }
    // Draws a frame first, so that the item is known, then clicks its centre.
    void Click(ImGuiID id) {
        Frame();
        ui.Click(ItemRect(id).GetCenter(), Draw());
    }
    // Moves the mouse where nothing reacts to it.
    void MouseAway() { ui.MoveMouse(ImVec2(8.0f, kH - 60.0f)); }
    // The main screen's items belong to the window "launcher"; popups and the settings window need
    // ItemId with their own window name.
    static ImGuiID Item(std::string_view path) { return ItemId("launcher", path); }

    // Each slide gets a texture of its own, made with the harness's renderer, so the harness must
    // be up before this is called.
    void AddSlides(std::initializer_list<std::uint32_t> colors) {
        for (const std::uint32_t color : colors) state.slides.push_back(Slide(SolidTexture(ui.renderer(), color)));
    }

    LauncherFonts fonts;
    test::UiHarness ui;
    UiState state;
    LauncherTextures textures;
    MainWindow window;
    bool running = true;
    test::LinkRecorder browser;
};

// --- Frame, drag band, top bar -------------------------------------------------------

TEST_F(MainScreen, ClearsTheOneFrameRequestsAndKeepsSaveAndReset) {
    // Every request is set before drawing, so the checks tell apart those the frame clears from
    // those it leaves alone.
    state.playRequested = state.repairRequested = state.cancelRequested = state.supportRequested = true;
    state.saveRequested = state.defaultsRequested = true;
    Frame();
    EXPECT_FALSE(state.playRequested);
    EXPECT_FALSE(state.repairRequested);
    EXPECT_FALSE(state.cancelRequested);
    EXPECT_FALSE(state.supportRequested);
    EXPECT_TRUE(state.saveRequested);  // main clears these after acting on them
    EXPECT_TRUE(state.defaultsRequested);
}

TEST_F(MainScreen, DragBandWithHolesOverTheLinksAndTheButtons) {
    Frame();
    EXPECT_EQ(window.dragArea.x, 0);
    EXPECT_EQ(window.dragArea.y, 0);
    EXPECT_EQ(window.dragArea.w, 1180);
    EXPECT_EQ(window.dragArea.h, 60);
    // Fatal, because the two rectangles are read by index right after this.
    ASSERT_EQ(window.noDragCount, 2u);
    const SDL_Rect links = window.noDragRects[0];
    const SDL_Rect buttons = window.noDragRects[1];
    // 1044 + 136 = 1180, so the hole reaches the window's right edge.
    EXPECT_EQ(buttons.x, 1044);
    EXPECT_EQ(buttons.y, 0);
    EXPECT_EQ(buttons.w, 136);
    EXPECT_EQ(buttons.h, 60);
    EXPECT_EQ(links.y, 0);
    EXPECT_EQ(links.h, 60);
    const ImRect first = ItemRect(Item("Web Sitesi"));
    const ImRect last = ItemRect(Item("Forum"));
    // The first link starts 36 to the right of the logo, so subtracting 36 gives the logo's right
    // edge.
    EXPECT_LE(links.x, first.Min.x - 36.0f);  // from before the logo's right edge...
    EXPECT_GE(static_cast<float>(links.x + links.w), last.Max.x + 4.0f);  // ...to past "Forum"
    // Each button must lie wholly inside the hole, or part of it would belong to the drag band.
    for (const char* id : {"##support", "##min", "##close"}) {
        const ImRect r = ItemRect(Item(id));
        EXPECT_GE(r.Min.x, static_cast<float>(buttons.x)) << id;
        EXPECT_LE(r.Max.x, static_cast<float>(buttons.x + buttons.w)) << id;
    }
}

TEST_F(MainScreen, LinksFollowTheLogoOrTheProductWord) {
    struct Case {
        const char* name;
        bool logo;
        bool boldFont;
    };
    const Case cases[] = {{"product word in bold", false, true},
                          {"product word in the current font", false, false},
                          {"logo image", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned anew for each case, so a case without a logo drops any earlier texture.
        textures.logo = c.logo ? SolidTexture(ui.renderer(), kRed) : Texture();
        if (c.logo) {
            textures.logo.width = 180;  // the logo's aspect, on a small texture
            textures.logo.height = 67;
        }
        // Kept so that the face can be put back after the frame; the case after the one without
        // bold needs it again.
        ImFont* bold = fonts.bold;
        if (!c.boldFont) fonts.bold = nullptr;
        float logoRight = 0.0f;
        // The expected edge is measured inside the frame, after drawing, because without a bold
        // font the width depends on ImGui's current font.
        ui.Frame([&] {
            // The first pair of parentheses builds the drawing function, the second runs it.
            Draw()();
            // With the logo, a height of 40 gives a width of 40 * 180 / 67 = 107.46 and a right
            // edge at 131.46. Without it, the word's two parts are measured separately and added.
            logoRight = c.logo ? 24.0f + 40.0f * 180.0f / 67.0f
                               : 24.0f + ui::MeasureText(fonts.bold, 26.0f, "TARN").x +
                                     ui::MeasureText(fonts.bold, 26.0f, "EL").x;
        });
        fonts.bold = bold;
        EXPECT_NEAR(ItemRect(Item("Web Sitesi")).Min.x, logoRight + 36.0f, 0.01f);
        // The edge is truncated before 6 is taken off: for the logo, 131.46 becomes 131 and the
        // hole starts at 125.
        EXPECT_EQ(window.noDragRects[0].x, static_cast<int>(logoRight) - 6);
        const ImRect discord = ItemRect(Item("Discord"));
        EXPECT_NEAR(discord.Min.x, ItemRect(Item("Web Sitesi")).Max.x + 28.0f, 0.01f);
        EXPECT_NEAR(ItemRect(Item("Forum")).Min.x, discord.Max.x + 28.0f, 0.01f);
    }
}

TEST_F(MainScreen, WebLinksOpenTheirBuildTimeAddresses) {
    // The clicks follow the order of the expected list, so a link wired to another link's address
    // fails too.
    for (const char* link : {"Web Sitesi", "Discord", "Forum"}) Click(Item(link));
    const std::vector<std::string> expected = {RestoreBuildValue(BuildValue::LinkWebsite),
                                               RestoreBuildValue(BuildValue::LinkDiscord),
                                               RestoreBuildValue(BuildValue::LinkForum)};
    EXPECT_EQ(browser.opened(), expected);
}

// An allowed address of exactly this many bytes.
std::string LinkOfLength(std::size_t bytes) {
    std::string link = "https://example.com/haber?id=";
    link.resize(bytes, 'a');
    return link;
}

TEST(OpenLink, OpensOnlyCheckedAddressesThatEveryShellTakes) {
    test::LinkRecorder browser;
    struct Case {
        std::string url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/news/1", true}, {"http://example.com/", true},  {"", false},
        {"javascript:alert(1)", false},       {"file:///C:/Windows", false},  {"ftp://example.com/", false},
        {"HTTPS://example.com/", false},      {"https://", false},            {"https://exa mple.com/", false},
        // Longer than the shell takes, though a request may carry it.
        {LinkOfLength(1024), true},           {LinkOfLength(1025), false},    {LinkOfLength(1500), false},
        {LinkOfLength(2048), false},
    };
    for (const Case& c : cases) {
        browser.clear();
        EXPECT_EQ(ui::OpenLink(c.url), c.opens) << c.url.size() << " bytes: " << c.url.substr(0, 40);
        EXPECT_EQ(browser.opened().size(), c.opens ? 1u : 0u) << c.url.size() << " bytes";
    }
}

TEST_F(MainScreen, CloseButtonEndsTheLoop) {
    Click(Item("##close"));
    EXPECT_FALSE(running);
}

TEST_F(MainScreen, SupportClickIgnoredWhileABundleIsBuilt) {
    struct Case {
        bool busy;
        bool requested;
        const char* tooltip;
    };
    const Case cases[] = {{true, false, "Destek paketi hazırlanıyor..."}, {false, true, "Destek paketi oluştur"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        state.supportBusy = c.busy;
        Frame();
        const ImVec2 center = ItemRect(Item("##support")).GetCenter();
        // Done step by step instead of with Click, because the mouse has to rest on the button for
        // its tooltip. ImGui reports a button click on release, so the request is due in the frame
        // after ReleaseMouse.
        ui.MoveMouse(center);
        Frame();
        ui.PressMouse();
        Frame();
        ui.ReleaseMouse();
        Frame();
        EXPECT_EQ(state.supportRequested, c.requested);
        Frame();  // the request lives one frame
        EXPECT_FALSE(state.supportRequested);
        // ImGui names its first tooltip window this way. The mouse is still over the button, so
        // the tooltip belongs to the support button in both cases.
        ImGuiWindow* tooltip = test::DrawnWindow("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        // The text cannot be read back, so its width tells which of the two tooltips is shown.
        EXPECT_NEAR(tooltip->ContentSize.x, ui::MeasureText(fonts.bold, 17.0f, c.tooltip).x, 1.0f);
    }
}

TEST_F(MainScreen, VersionTextCarriesTheClientBuild) {
    // Right-aligned to x = W - 134 at y = 23; a build text makes it longer to the left.
    const Box band{600, 20, 1046, 42};
    MouseAway();
    // The span runs from the first to the last column in the band brighter than the threshold,
    // which gives the text's two ends.
    const test::Span bare = test::BrightSpan(Capture(), band, 0x50);
    state.clientBuild = "2024.03.10-r17";
    const test::Span built = test::BrightSpan(Capture(), band, 0x50);
    // An empty span would make the position checks below meaningless.
    ASSERT_GT(bare.Width(), 0);
    // Both texts must end at x = 1046, whatever their length.
    EXPECT_NEAR(bare.last, kW - 134.0f, 3.0f);
    EXPECT_NEAR(built.last, kW - 134.0f, 3.0f);
    EXPECT_NEAR(bare.Width(), ui::MeasureText(fonts.regular, 14.0f, "v1.0.0").x, 3.0f);
    EXPECT_NEAR(built.Width(), ui::MeasureText(fonts.regular, 14.0f, "v1.0.0 · 2024.03.10-r17").x, 3.0f);
}

// --- Backdrop and slides ---------------------------------------------------------------

TEST_F(MainScreen, GradientOnlyWithoutABackgroundImage) {
    const Image bare = Capture();
    textures.background = SolidTexture(ui.renderer(), kRed);
    const Image backed = Capture();
    // The harness clears to (24, 20, 18); the frame loop draws the image under the UI.
    const Image::Pixel cleared{24, 20, 18, 255};
    // With a background set, the screen leaves this point unpainted, so the harness's clear colour
    // shows through.
    EXPECT_EQ(backed.At(300, 300), cleared);
    // y = 72 is just below the 60 high top band; 540 in the next line is still above the bottom
    // bar at 576.
    const Image::Pixel top = bare.At(300, 2 + 60 + 10);
    const Image::Pixel low = bare.At(300, 540);
    EXPECT_NE(low, cleared);
    EXPECT_GT(low.b, low.r);  // a dark blue-brown, darker further down
    EXPECT_GE(top.b, low.b);
}

TEST_F(MainScreen, NoSlidesShowNeitherImageFrameNorDots) {
    const Image image = Capture();
    // Column 300 lies inside the slide area and column 8 to the left of it. Equal colours in a row
    // mean only the vertical gradient is there; the rows include the area's edges at 76 and 560.
    for (const int y : {76, 77, 200, 400, 559, 560}) EXPECT_EQ(image.At(300, y), image.At(8, y)) << y;
    Frame();
    EXPECT_FALSE(ItemDrawn(Item("dot0")));
}

TEST_F(MainScreen, OneSlideStaysWithoutDotsOrTimer) {
    AddSlides({kGreen});
    // Four frames of 4 s make 16 s, well past the six seconds after which several slides would
    // change.
    ui.SetFrameTime(4.0f);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(state.currentSlide, 0);
    EXPECT_EQ(state.slideTimer, 0.0f);
    EXPECT_FALSE(ItemDrawn(Item("dot0")));
    EXPECT_EQ(Hue(Capture().At(400, 300)), 'g');
}

TEST_F(MainScreen, DotClickShowsTheSlideAndTheNextChangeComesSixSecondsLater) {
    AddSlides({kRed, kGreen, kBlue});
    ui.SetFrameTime(0.5f);
    // With three slides, 4 % 3 = 1, which is the green one.
    state.currentSlide = 4;  // beyond the list: taken modulo its length
    MouseAway();
    EXPECT_EQ(Hue(Capture().At(400, 300)), 'g');
    // The reduced index is written back to the state, not just used for drawing.
    EXPECT_EQ(state.currentSlide, 1);
    for (const char* dot : {"dot0", "dot1", "dot2"}) EXPECT_TRUE(ItemDrawn(Item(dot))) << dot;
    EXPECT_FALSE(ItemDrawn(Item("dot3")));
    // Dots are 18 apart around the slide area's centre, 138 above the bottom.
    const float cx = (16.0f + kW - 390.0f) * 0.5f;
    // The centre is (16 + 790) / 2 = 403, so the three dots sit at x = 385, 403 and 421.
    EXPECT_NEAR(ItemRect(Item("dot0")).GetCenter().x, cx - 18.0f, 0.01f);
    EXPECT_NEAR(ItemRect(Item("dot2")).GetCenter().x, cx + 18.0f, 0.01f);
    EXPECT_NEAR(ItemRect(Item("dot1")).GetCenter().y, kH - 138.0f, 0.01f);

    Click(Item("dot2"));
    EXPECT_EQ(state.currentSlide, 2);
    // The click restarts the timer, so the chosen slide gets its full time.
    EXPECT_EQ(state.slideTimer, 0.0f);
    MouseAway();
    EXPECT_EQ(Hue(Capture().At(400, 300)), 'b');  // that capture is 0.5 s into the slide
    // 0.5 + 11 * 0.5 = 6.0, and the slide changes only once the timer is past six seconds. Steps
    // of 0.5 add up exactly in floating point, so the boundary is hit precisely.
    for (int i = 0; i < 11; ++i) Frame();         // 6.0 s: not yet
    EXPECT_EQ(state.currentSlide, 2);
    Frame();  // 6.5 s
    // The slide after the last is the first again.
    EXPECT_EQ(state.currentSlide, 0);
    EXPECT_EQ(Hue(Capture().At(400, 300)), 'r');
}

TEST_F(MainScreen, SlideFillsTheAreaCroppedEquallyOrStretchedWithoutASize) {
    // A square picture: a red band on top, green in the middle, blue at the bottom.
    const auto bands = [](int, int y) { return y < 25 ? kRed : y < 75 ? kGreen : kBlue; };
    struct Case {
        const char* name;
        bool keepSize;
        char at160;  // 84 pixels below the area's top
        char at476;  // 84 pixels above its bottom
    };
    // The area is 774 wide and 484 high, so a covering square is scaled to 774 and loses 145 at
    // the top and at the bottom. At y = 160 that shows (84 + 145) / 774 = 30% of the picture and
    // at 476 about 70%, both green. Stretched, the same points are at 17% and 83%, which are red
    // and blue.
    const Case cases[] = {{"cover cropping", true, 'g', 'g'}, {"zero width: stretched", false, 'r', 'b'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.slides.clear();
        state.slides.push_back(Slide(MakeTexture(ui.renderer(), 100, 100, bands)));
        // The handle stays valid and only the size is lost, so the picture is still drawn but its
        // proportions are unknown.
        if (!c.keepSize) state.slides[0].texture.width = 0;
        const Image image = Capture();
        EXPECT_EQ(Hue(image.At(400, 160)), c.at160);
        EXPECT_EQ(Hue(image.At(400, 476)), c.at476);
        // Cropped, the red band still shows at the very top and blue at the very bottom.
        EXPECT_EQ(Hue(image.At(400, 80)), 'r');
        // Cropped, y = 556 is at (480 + 145) / 774 = 81% of the picture, inside the blue band that
        // starts at 75%.
        EXPECT_EQ(Hue(image.At(400, 556)), 'b');
    }
}

// --- News panel ----------------------------------------------------------------------

TEST_F(MainScreen, LoadingTextBeforeTheFirstNewsAndAFailureTextWhenNoneCome) {
    // Centred in the panel, between the separator at 122 and the panel's bottom.
    const float mid = (122.0f + kH - 120.0f) * 0.5f;
    const Box panel{static_cast<int>(kW - 366), static_cast<int>(mid - 14), static_cast<int>(kW - 26),
                    static_cast<int>(mid + 14)};
    struct Case {
        bool failed;
        const char* text;
    };
    for (const Case c : {Case{false, "Duyurular yükleniyor..."}, Case{true, "Duyurular yüklenemedi"}}) {
        SCOPED_TRACE(c.text);
        state.news.clear();
        state.newsFailed = c.failed;
        MouseAway();
        const Image image = Capture();
        const test::Span span = test::BrightSpan(image, panel, 0x50);
        EXPECT_NEAR(span.Width(), ui::MeasureText(fonts.regular, 15.0f, c.text).x, 3.0f);
        EXPECT_NEAR((span.first + span.last) * 0.5, kW - 196.0, 2.0);
        EXPECT_GT(test::CountNear(image, panel, test::Rgb(0xffac9c96), 24), 20);  // in the grey of the text
        EXPECT_FALSE(ItemDrawn(Item("ann0")));

        // The two texts differ where they differ: the failure is not drawn as loading.
        const ImVec2 size = ui::MeasureText(fonts.regular, 15.0f, c.text);
        const Box tail{static_cast<int>(kW - 196.0f + size.x * 0.5f - 30.0f), static_cast<int>(mid - 10),
                       static_cast<int>(kW - 196.0f + size.x * 0.5f + 2.0f), static_cast<int>(mid + 10)};
        state.newsFailed = !c.failed;
        EXPECT_FALSE(test::SameRegion(image, Capture(), tail));
        state.newsFailed = c.failed;

        state.news = {{"Bakım duyurusu", "az önce", ""}};
        const Image withNews = Capture();
        EXPECT_EQ(test::BrightSpan(withNews, panel, 0x50).Width(), 0);
        EXPECT_TRUE(ItemDrawn(Item("ann0")));
    }
}

TEST_F(MainScreen, AtMostNineRowsAtHeight680) {
    // More entries than fit, so the limit comes from the panel's height and not from the list.
    for (int i = 0; i < 12; ++i)
        state.news.push_back({"Duyuru " + std::to_string(i), "1 gün önce", "https://example.com/n" + std::to_string(i)});
    Frame();
    for (int i = 0; i < 9; ++i) {
        const ImRect row = ItemRect(Item("ann" + std::to_string(i)));
        // Rows are 44 apart: the first starts at 128, the ninth at 128 + 8 * 44 = 480.
        EXPECT_EQ(row.Min.y, 128.0f + 44.0f * static_cast<float>(i));
        EXPECT_EQ(row.Min.x, kW - 364.0f);
        EXPECT_EQ(row.Max.x, kW - 28.0f);
        // No row may reach below y = 552, which keeps the list clear of the bottom bar.
        EXPECT_LE(row.Max.y, kH - 128.0f);
    }
    EXPECT_FALSE(ItemDrawn(Item("ann9")));
}

TEST_F(MainScreen, NewsClicksOpenOnlyCheckedLinks) {
    state.news = {{"Açık", "", "https://example.com/a"},
                  {"Bağlantısız", "", ""},
                  {"Betik", "", "javascript:alert(1)"},
                  {"Dosya", "", "file:///C:/Windows/win.ini"}};
    // Every row is clicked, including the one without a link, and the recorder keeps what was
    // opened across all four clicks.
    for (int i = 0; i < 4; ++i) Click(Item("ann" + std::to_string(i)));
    // Comparing the whole list also catches an address that was opened twice.
    EXPECT_EQ(browser.opened(), std::vector<std::string>{"https://example.com/a"});
}

TEST_F(MainScreen, NewsLinksLongerThanTheShellTakesOpenNothingButStillHighlight) {
    state.news = {{"Sınırda", "", LinkOfLength(1024)},
                  {"Bir bayt fazla", "", LinkOfLength(1025)},
                  {"Uzun", "2 gün önce", LinkOfLength(2048)}};
    for (int i = 0; i < 3; ++i) Click(Item("ann" + std::to_string(i)));
    EXPECT_EQ(browser.opened(), std::vector<std::string>{LinkOfLength(1024)});

    MouseAway();
    const Image idle = Capture();
    ui.MoveMouse(ItemRect(Item("ann2")).GetCenter());
    Frame();
    const Image hovered = Capture();
    // The gold line along the third row's left edge.
    const Box edge{static_cast<int>(kW - 366), 128 + 2 * 44 + 12, static_cast<int>(kW - 362), 128 + 2 * 44 + 32};
    EXPECT_EQ(test::CountNear(idle, edge, test::Rgb(0xff4ba2c9), 30), 0);
    EXPECT_GT(test::CountNear(hovered, edge, test::Rgb(0xff4ba2c9), 30), 10);
}

// Run in a child (the outer test below): the click reaches the platform's shell for real.
TEST(NewsLinkChild, DISABLED_ClickALongLinkWithTheRealShell) {
    LauncherFonts fonts;
    test::UiHarness ui{test::ScreenOptions(fonts)};
    ASSERT_TRUE(ui.ok());
    UiState state;
    state.news = {{"Uzun", "", LinkOfLength(2048)}, {"Çok uzun", "", LinkOfLength(1500)}};
    LauncherTextures textures;
    MainWindow window;
    window.window = ui.window();
    bool running = true;
    const auto draw = [&] { ui::DrawMainScreen(state, textures, fonts, window, &running); };
    for (const char* row : {"ann0", "ann1"}) {
        ui.Frame(draw);
        ui.Click(ItemRect(ItemId("launcher", row)).GetCenter(), draw);
        for (int i = 0; i < 10; ++i) ui.Frame(draw);
    }
    EXPECT_TRUE(running);
}

TEST(NewsLinks, ALongLinkClickedWithTheRealShellLeavesTheLauncherRunning) {
    const test::ChildRun child = test::RunTestInChild("NewsLinkChild.DISABLED_ClickALongLinkWithTheRealShell", 0, {});
    EXPECT_TRUE(child.passed) << "exit code " << child.code << "\n" << child.out;
}

TEST_F(MainScreen, NewsRowWithoutLinkStillHighlightsOnHover) {
    state.news = {{"Bağlantısız", "3 saat önce", ""}};
    MouseAway();
    const Image idle = Capture();
    Frame();
    ui.MoveMouse(ItemRect(Item("ann0")).GetCenter());
    // Lets the UI take in the new mouse position before the picture is taken.
    Frame();
    const Image hovered = Capture();
    // The gold line along the row's left edge.
    const Box edge{static_cast<int>(kW - 366), 140, static_cast<int>(kW - 362), 160};
    // No gold at all while idle shows that the line comes from hovering and is not part of the
    // row's normal look.
    EXPECT_EQ(test::CountNear(idle, edge, test::Rgb(0xff4ba2c9), 30), 0);
    EXPECT_GT(test::CountNear(hovered, edge, test::Rgb(0xff4ba2c9), 30), 10);
}

// --- Bottom bar ------------------------------------------------------------------------

TEST_F(MainScreen, PercentageRoundsHalfUp) {
    // Only the area of the number is compared, because other parts of the bar may change with the
    // progress.
    const Box percent{20, static_cast<int>(kBarTop + 16), 148, static_cast<int>(kBarTop + 72)};
    // Sets the progress and returns a picture of it, so two values can be compared by what they
    // look like.
    const auto at = [&](float progress) {
        state.progress = progress;
        return Capture();
    };
    MouseAway();
    const Image hundred = at(1.0f);
    const Image ninetyNine = at(0.99f);
    // 99.6% must look like 100% and 99.4% like 99%.
    EXPECT_TRUE(test::SameRegion(at(0.996f), hundred, percent));
    EXPECT_TRUE(test::SameRegion(at(0.994f), ninetyNine, percent));
    // Without this difference the equalities above would prove nothing.
    EXPECT_FALSE(test::SameRegion(hundred, ninetyNine, percent));
    EXPECT_TRUE(test::SameRegion(at(0.004f), at(0.0f), percent));
    // Exactly half a percent rounds up to 1%, while 0.4% in the line before stays at 0%.
    EXPECT_TRUE(test::SameRegion(at(0.005f), at(0.01f), percent));
}

TEST_F(MainScreen, OneStatusLineWithoutByteFiguresThreeWithThem) {
    // Text bands of the three-line form; the one-line form sits at t + 38 alone.
    const auto band = [](float from, float to) {
        // Offsets are from the top of the bar at 576, so band(24, 40) covers y from 600 to 616.
        return Box{150, static_cast<int>(kBarTop + from), 450, static_cast<int>(kBarTop + to)};
    };
    const Box bytes = band(24, 40);
    const Box eta = band(48, 62);
    const Box status = band(66, 82);
    const Box single = band(40, 56);
    state.statusText = "Dosyalar indiriliyor";
    MouseAway();
    const Image one = Capture();
    // Below 0x40 counts as no text and above 0x70 as text; the gap between them keeps faint pixels
    // from deciding the result.
    EXPECT_LT(test::Brightest(one, bytes), 0x40);
    EXPECT_LT(test::Brightest(one, status), 0x40);
    EXPECT_GT(test::Brightest(one, single), 0x70);

    // 350 of 700 MB done at 5.5 MB/s with 125 s left, so each of the three lines has something to
    // show.
    state.bytesTotal = 734003200;
    state.bytesDone = 367001600;
    state.speed = 5.5 * 1048576;
    state.etaSeconds = 125;
    const Image three = Capture();
    EXPECT_GT(test::Brightest(three, bytes), 0x70);
    EXPECT_GT(test::Brightest(three, eta), 0x70);
    EXPECT_GT(test::Brightest(three, status), 0x70);
}

// Bands of rows that hold text (a pixel brighter than the threshold) in the box: one per
// drawn line.
int TextLines(const Image& image, Box box, int threshold) {
    int lines = 0;
    bool inLine = false;
    for (int y = box.y0; y < box.y1; ++y) {
        const bool ink = test::Brightest(image, Box{box.x0, y, box.x1, y + 1}) > threshold;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

TEST_F(MainScreen, ALongStatusKeepsLeftOfTheGraphicsApiControls) {
    const std::string explanation =
        "Kurulum klasörüne yazılamıyor. Launcher'ı yönetici olarak çalıştırın veya oyunu yazılabilir bir klasöre "
        "taşıyın.";
    const int areaRight = static_cast<int>(kW - 714 - 16);
    // The label "Grafik API" and the box, over the bar's height above the progress strip.
    const Box controls{areaRight, static_cast<int>(kBarTop + 2), static_cast<int>(kW - 500), static_cast<int>(kH - 10)};
    const auto area = [&](float from, float to) {
        return Box{140, static_cast<int>(kBarTop + from), areaRight, static_cast<int>(kBarTop + to)};
    };
    struct Case {
        const char* what;
        std::string text;
        bool byteFigures;
        Box lines;  // where the status's lines lie
        int minLines, maxLines;
    };
    const Case cases[] = {
        {"alone: the folder's explanation is wrapped", explanation, false, area(2, 95), 2, 4},
        {"alone: far too long, the last line is cut", explanation + " " + explanation + " " + explanation, false,
         area(2, 95), 4, 4},
        {"below the byte figures: one line, cut", explanation, true, area(64, 95), 1, 1},
    };
    MouseAway();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.bytesTotal = c.byteFigures ? 734003200 : 0;
        state.bytesDone = state.bytesTotal / 2;
        state.statusText = "Hazır";
        const Image brief = Capture();
        state.statusText = c.text;
        const Image long_ = Capture();
        EXPECT_TRUE(test::SameRegion(brief, long_, controls));
        const Box status = c.lines;
        const int lines = TextLines(long_, status, 0x70);
        EXPECT_GE(lines, c.minLines);
        EXPECT_LE(lines, c.maxLines);
        const test::Span ink = test::BrightSpan(long_, status, 0x70);
        EXPECT_GE(ink.first, 150);
        EXPECT_LT(ink.last, areaRight);
        EXPECT_GT(ink.last, areaRight - 80);  // the lines use the width they have
    }
}

TEST_F(MainScreen, RemainingTimeLineSpellsItsTurkishLetters) {
    // The line as the screen draws it, against the intended text drawn on top of the same
    // bar in a frame without byte figures.
    state.statusText.clear();
    state.bytesDone = 367001600;
    state.speed = 5.5 * 1048576;
    state.etaSeconds = 125;
    const std::string figures = FormatDuration(state.etaSeconds) + "   ( " + FormatSpeed(state.speed) + " )";
    const ImVec2 at(150.0f, kBarTop + 46.0f);
    const Box line{140, static_cast<int>(kBarTop + 44), 640, static_cast<int>(kBarTop + 64)};
    MouseAway();
    state.bytesTotal = 734003200;
    const Image shown = Capture();
    state.bytesTotal = 0;
    const auto written = [&](const std::string& text) {
        return ui.Capture([&] {
            Draw()();
            ImGui::GetForegroundDrawList()->AddText(fonts.regular, 14.0f, at, 0xffac9c96, text.c_str());
        });
    };
    const Image intended = written("Kalan Süre " + figures);
    EXPECT_TRUE(test::SameRegion(shown, intended, line));
    EXPECT_FALSE(test::SameRegion(written("Kalan Sure " + figures), intended, line));  // the picture tells them apart
}

TEST_F(MainScreen, PlayAndFileCheckFollowServerAndPatching) {
    struct Case {
        bool online;
        bool patching;
        const char* label;
        float size;
        bool enabled;
    };
    // Patching decides the label and its size whether or not the server is online. Play is enabled
    // only when the server is online and nothing is being patched.
    const Case cases[] = {
        {false, false, "OYNA", 22.0f, false},
        {true, false, "OYNA", 22.0f, true},
        {true, true, "YAMA YAPILIYOR", 17.0f, false},
        {false, true, "YAMA YAPILIYOR", 17.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "online " << c.online << ", patching " << c.patching);
        state.serverOnline = c.online;
        state.patching = c.patching;
        // A button under the mouse could be drawn in other colours, which would upset the search
        // for the label's colour.
        MouseAway();
        const Image image = Capture();
        const ImRect play = ItemRect(Item("##play"));
        // The label's colour: the disabled grey, else the primary button's light gold.
        const Image::Pixel label = test::Rgb(c.enabled ? 0xffb6e6f7 : 0xffac9c96);
        const float center = play.GetCenter().y;
        const Box labelBand{static_cast<int>(play.Min.x), static_cast<int>(center - 8), static_cast<int>(play.Max.x),
                            static_cast<int>(center + 8)};
        // Labels are told apart by their width at the expected size, counting only pixels close to
        // the expected colour.
        EXPECT_NEAR(test::InkSpan(image, labelBand, label, 24).Width(), ui::MeasureText(fonts.bold, c.size, c.label).x,
                    3.0f);

        // Cancel and file check replace each other, so exactly one of them is drawn.
        EXPECT_EQ(ItemDrawn(Item("##cancel")), c.patching);
        EXPECT_EQ(ItemDrawn(Item("##repair")), !c.patching);
        const ImRect check = ItemRect(Item(c.patching ? "##cancel" : "##repair"));
        // Both buttons use the same place, with the top left corner at (816, 604).
        EXPECT_EQ(At(check.Min), At(ImVec2(kW - 364.0f, kBarTop + 28.0f)));
        const Box checkBand{static_cast<int>(check.Min.x), static_cast<int>(check.GetCenter().y - 7),
                            static_cast<int>(check.Max.x), static_cast<int>(check.GetCenter().y + 7)};
        EXPECT_NEAR(test::BrightSpan(image, checkBand, 0x90).Width(),
                    ui::MeasureText(fonts.regular, 15.0f, c.patching ? "İptal" : "Dosya Kontrolü").x, 6.0f);

        Click(Item("##play"));
        // A click on the disabled button must leave the request unset.
        EXPECT_EQ(state.playRequested, c.enabled);
        Click(Item(c.patching ? "##cancel" : "##repair"));
        EXPECT_EQ(state.cancelRequested, c.patching);
        EXPECT_EQ(state.repairRequested, !c.patching);
        // The play request from the earlier click is gone, because the frames drawn for the second
        // click cleared it.
        EXPECT_FALSE(state.playRequested);
    }
}

TEST_F(MainScreen, GraphicsApiBoxShowsTheStoredChoice) {
    // Stores the choice and returns a picture of the screen with it. The mouse is moved away so
    // that hovering does not change the box.
    const auto box = [&](const char* api) {
        state.settings.graphicsApi = api;
        MouseAway();
        const Image image = Capture();
        return image;
    };
    // The box's rectangle is known only after a first frame.
    Frame();
    const Box field = Box::Of(ItemRect(Item("##gapi")));
    const Image automatic = box("auto");
    const Image dx11 = box("dx11");
    const Image dx12 = box("dx12");
    // The entries must look different from each other, or the comparisons with unknown values
    // below would pass without meaning.
    EXPECT_FALSE(test::SameRegion(automatic, dx11, field));
    EXPECT_FALSE(test::SameRegion(dx11, dx12, field));
    // The stored text is matched exactly: another case or a trailing space is not recognised and
    // shows as the automatic entry.
    for (const char* other : {"vk", "vulkan", "", "DX12", "dx12 "})
        EXPECT_TRUE(test::SameRegion(box(other), automatic, field)) << '"' << other << '"';
}

TEST_F(MainScreen, GraphicsApiPicksStoreAndSaveOnlyAChange) {
    struct Case {
        const char* stored;
        const char* pick;
        const char* result;
        bool save;
    };
    // An unknown value such as "vulkan" shows as "Otomatik", so picking that entry changes nothing
    // and keeps the stored text. Picking another entry replaces it and asks for a save.
    const Case cases[] = {
        {"vulkan", "Otomatik", "vulkan", false},  // the shown entry counts as current
        {"vulkan", "DirectX 12", "dx12", true},   {"auto", "DirectX 11", "dx11", true},
        {"dx11", "DirectX 11", "dx11", false},    {"dx12", "Otomatik", "auto", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " -> " << c.pick);
        state.settings.graphicsApi = c.stored;
        // Drawing does not clear this request, so it has to be reset for each case.
        state.saveRequested = false;
        Click(Item("##gapi"));
        Frame();  // a new list is placed once its size is known
        ASSERT_NE(test::DrawnWindow("##Combo_00"), nullptr);
        // The list entries are looked up in the list's own window, by their visible text.
        const test::UiItem* entry = test::FindUiItem("##Combo_00", c.pick);
        ASSERT_NE(entry, nullptr);
        ui.Click(entry->Center(), Draw());
        EXPECT_EQ(state.settings.graphicsApi, c.result);
        EXPECT_EQ(state.saveRequested, c.save);
        // The list is still drawn in the frame that takes the pick, so its absence can be checked
        // only after one more.
        Frame();
        EXPECT_EQ(test::DrawnWindow("##Combo_00"), nullptr);  // a pick closes the list
    }
}

// A pick in the graphics-API box saves at once: what the player is told about
// settings.json stands above it, in brief, and whole while the pointer rests on it.
TEST_F(MainScreen, TheSettingsNoticeStandsAboveTheGraphicsApiBox) {
    const Box band{static_cast<int>(kW - 720.0f), static_cast<int>(kBarTop + 4.0f), static_cast<int>(kW - 236.0f),
                   static_cast<int>(kBarTop + 24.0f)};
    MouseAway();
    const Image none = Capture();
    EXPECT_LT(test::Brightest(none, band), 0x40);
    const struct {
        SettingsNotice notice;
        ImU32 color;
    } cases[] = {
        {{"settings.json okunamadı: dosya bozuk ya da tanınmayan bir biçimde. Kaydettiğinizde dosya baştan "
          "oluşturulur; eski hâlinin bir kopyası settings.json.bak olarak saklanır.",
          "settings.json okunamadı: kayıt dosyayı baştan oluşturur", false},
         0xff4ba2c9},
        {{"Ayarlar kaydedilemedi: settings.json başka bir program tarafından kullanılıyor. Dosyaya dokunulmadı.",
          "Ayarlar kaydedilemedi: dosya kullanımda", true},
         0xff6262ec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice.brief);
        state.settingsNotice = c.notice;
        MouseAway();
        const Image image = Capture();
        const test::Span ink = test::InkSpan(image, band, test::Rgb(c.color), 40);
        EXPECT_NEAR(ink.first, kW - 714.0f, 2.0f);
        EXPECT_NEAR(ink.Width(), ui::MeasureText(fonts.regular, 13.0f, c.notice.brief.c_str()).x, 6.0f);
        EXPECT_EQ(test::DrawnWindow("##Tooltip_00"), nullptr);

        // The whole text while the pointer rests on the box; the box still opens and picks.
        ui.MoveMouse(ItemRect(Item("##gapi")).GetCenter());
        Frame();
        Frame();
        ImGuiWindow* tooltip = test::DrawnWindow("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_GT(tooltip->ContentSize.y, 20.0f) << "wrapped over lines";
        EXPECT_LE(tooltip->ContentSize.x, 28.0f * 14.0f + 1.0f);
        Click(Item("##gapi"));
        Frame();
        const test::UiItem* entry = test::FindUiItem("##Combo_00", "DirectX 11");
        ASSERT_NE(entry, nullptr);
        state.settings.graphicsApi = "auto";
        state.saveRequested = false;
        ui.Click(entry->Center(), Draw());
        EXPECT_TRUE(state.saveRequested);
    }
    state.settingsNotice = {};
    MouseAway();
    EXPECT_TRUE(test::SameRegion(Capture(), none, band));
    ui.MoveMouse(ItemRect(Item("##gapi")).GetCenter());
    Frame();
    Frame();
    EXPECT_EQ(test::DrawnWindow("##Tooltip_00"), nullptr);
}

// --- Settings button and the preset notice ----------------------------------------

TEST_F(MainScreen, PresetNoticeWaitsWhileTheSettingsWindowIsOpen) {
    state.showPresetNotice = true;
    Frame();
    EXPECT_NE(test::DrawnWindow("##presetnotice"), nullptr);

    // The settings button has to react although the notice is showing, so the notice must not
    // block the screen behind it.
    Click(Item("##opts"));
    EXPECT_TRUE(state.settingsOpen);
    // The click only sets the flag; the next frame shows the settings window and leaves the notice
    // out.
    Frame();
    EXPECT_NE(test::DrawnWindow("##Ayarlar"), nullptr);
    EXPECT_EQ(test::DrawnWindow("##presetnotice"), nullptr);

    Click(ItemId("##Ayarlar", "Kapat"));
    EXPECT_FALSE(state.settingsOpen);
    EXPECT_TRUE(state.showPresetNotice);  // closing the window does not dismiss it
    Frame();
    EXPECT_NE(test::DrawnWindow("##presetnotice"), nullptr);

    // Only the notice's own button clears showPresetNotice.
    Click(ItemId("##presetnotice", "##presetok"));
    EXPECT_FALSE(state.showPresetNotice);
    Frame();
    EXPECT_EQ(test::DrawnWindow("##presetnotice"), nullptr);
}

TEST_F(MainScreen, PresetNoticeIsCentredAndItsButtonInItsCorner) {
    state.showPresetNotice = true;
    Frame();
    ImGuiWindow* notice = test::DrawnWindow("##presetnotice");
    ASSERT_NE(notice, nullptr);
    // For a 1180 by 680 screen this is (355, 245).
    EXPECT_EQ(At(notice->Pos), At(ImVec2((kW - 470.0f) * 0.5f, (kH - 190.0f) * 0.5f)));
    EXPECT_EQ(At(notice->Size), At(ImVec2(470.0f, 190.0f)));
    const ImRect ok = ItemRect(ItemId("##presetnotice", "##presetok"));
    // The button is 120 by 36, with its right edge 24 and its bottom edge 18 inside the notice. On
    // screen it runs from (681, 381) to (801, 417).
    EXPECT_EQ(At(ok.Min), At(ImVec2(notice->Pos.x + 470.0f - 144.0f, notice->Pos.y + 190.0f - 54.0f)));
    EXPECT_EQ(At(ok.Max), At(ImVec2(notice->Pos.x + 470.0f - 24.0f, notice->Pos.y + 190.0f - 18.0f)));
}

// --- Under the veil of the settings window and the first-start notice ----------------

// A panel over the screen, and where it lies at the test window's size.
struct Veil {
    const char* name;
    bool settings;  // the settings window, else the first-start notice
    ImRect Panel() const {
        if (settings) {
            const ui::PanelRect r = ui::SettingsWindowRect(ImVec2(kW, kH));
            return ImRect(r.min, ImVec2(r.min.x + r.size.x, r.min.y + r.size.y));
        }
        const float w = 470.0f;
        return ImRect(ImVec2((kW - w) * 0.5f, (kH - 190.0f) * 0.5f), ImVec2((kW + w) * 0.5f, (kH + 190.0f) * 0.5f));
    }
    void Raise(UiState& state) const {
        state.settingsOpen = settings;
        state.showPresetNotice = !settings;
    }
};
constexpr Veil kVeils[] = {{"settings window", true}, {"first-start notice", false}};

// What the screen did with clicks in the last frame, as words; empty when nothing. What
// lasts (a link opened, the window minimised, the close, another slide, the list of the
// graphics-API box) is undone, so that the next click is seen on its own.
std::string ScreenReaction(UiState& state, bool& running, test::LinkRecorder& browser, SDL_Window* window) {
    std::string what;
    if (state.playRequested) what += " play";
    if (state.repairRequested) what += " repair";
    if (state.cancelRequested) what += " cancel";
    if (state.supportRequested) what += " support";
    if (state.saveRequested) what += " save";
    if (!running) what += " close";
    if (!browser.opened().empty()) what += " link";
    if (state.currentSlide != 0) what += " slide";
    if (test::DrawnWindow("##Combo_00") != nullptr) {
        what += " graphics API list";
        ImGui::ClosePopupToLevel(0, false);
    }
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
        what += " minimised";
        SDL_RestoreWindow(window);
    }
    running = true;
    state.saveRequested = false;
    state.currentSlide = 0;
    browser.clear();
    return what;
}

// A point of the control that the panel does not cover; none when it covers all of it.
std::optional<ImVec2> Uncovered(const ImRect& control, const ImRect& panel) {
    const ImVec2 c = control.GetCenter();
    const ImVec2 candidates[] = {c,
                                 ImVec2(control.Min.x + 4.0f, c.y),
                                 ImVec2(control.Max.x - 4.0f, c.y),
                                 ImVec2(c.x, control.Min.y + 3.0f),
                                 ImVec2(c.x, control.Max.y - 3.0f)};
    for (const ImVec2& p : candidates)
        if (!panel.Contains(p)) return p;
    return std::nullopt;
}

// Everything of the main screen that reacts to a click: its buttons, the graphics-API box,
// the links, a news row and a slide dot.
const char* const kScreenControls[] = {"##play", "##repair", "##cancel", "##gapi", "Web Sitesi", "Discord",
                                       "Forum", "##support", "##min", "##close", "ann0", "dot1"};

class MainScreenVeil : public MainScreen {
protected:
    void SetUp() override {
        MainScreen::SetUp();
        state.serverOnline = true;
        state.news = {{"Bakım duyurusu", "3 saat önce", "https://example.com/a"}};
        AddSlides({kRed, kGreen});
    }
    void TearDown() override {
        SDL_RestoreWindow(ui.window());  // should a minimise click have gone through
        MouseAway();
        Frame();
    }

    // What the screen did with clicks in the last frame; empty when nothing. What lasts
    // (a link opened, the window minimised, ...) is undone, so that the next click is seen
    // on its own.
    std::string Reaction() { return ScreenReaction(state, running, browser, ui.window()); }
};

TEST_F(MainScreenVeil, NothingBelowTakesAClick) {
    for (const Veil& veil : kVeils) {
        for (const bool patching : {false, true}) {
            SCOPED_TRACE(testing::Message() << veil.name << (patching ? ", patching" : ""));
            state.patching = patching;
            veil.Raise(state);
            Frame();
            for (const char* control : kScreenControls) {
                if (!ItemDrawn(Item(control))) continue;  // "##cancel" replaces "##repair" while patching
                const std::optional<ImVec2> at = Uncovered(ItemRect(Item(control)), veil.Panel());
                if (!at) continue;
                state.slideTimer = 0.0f;  // the slides stay put but for a click
                ui.Click(*at, Draw());
                EXPECT_EQ(Reaction(), "") << control;
                EXPECT_EQ(state.settingsOpen, veil.settings) << control;
                EXPECT_EQ(state.showPresetNotice, !veil.settings) << control;
                MouseAway();
                Frame();
            }
        }
    }
}

TEST_F(MainScreenVeil, NothingBelowLightsUpUnderThePointer) {
    for (const Veil& veil : kVeils) {
        SCOPED_TRACE(veil.name);
        veil.Raise(state);
        Frame();
        for (const char* control : {"##play", "##support", "##close", "Forum", "ann0", "##gapi"}) {
            const ImRect rect = ItemRect(Item(control));
            const std::optional<ImVec2> at = Uncovered(rect, veil.Panel());
            if (!at) continue;
            MouseAway();
            const Image away = Capture();
            ui.MoveMouse(*at);
            Frame();
            const Image over = Capture();
            // The button with the glow a hovered one has around it.
            const Box box{static_cast<int>(rect.Min.x - 6), static_cast<int>(rect.Min.y - 6),
                          static_cast<int>(rect.Max.x + 6), static_cast<int>(rect.Max.y + 6)};
            EXPECT_TRUE(test::SameRegion(over, away, box)) << control;
            EXPECT_EQ(test::DrawnWindow("##Tooltip_00"), nullptr) << control;
        }
    }
}

TEST_F(MainScreenVeil, SettingsStillOpensFromUnderTheNotice) {
    state.showPresetNotice = true;
    Click(Item("##opts"));
    EXPECT_TRUE(state.settingsOpen);
    EXPECT_TRUE(state.showPresetNotice);
}

TEST_F(MainScreenVeil, TheDragBandSparesOnlyThePanel) {
    // The settings window reaches into the band: clicks there are its own. The links and
    // buttons below rest, so the band drags over them.
    state.settingsOpen = true;
    Frame();
    const ImRect panel = kVeils[0].Panel();
    ASSERT_EQ(window.noDragCount, 1u);
    const SDL_Rect hole = window.noDragRects[0];
    EXPECT_EQ(hole.x, static_cast<int>(panel.Min.x));
    EXPECT_EQ(hole.y, static_cast<int>(panel.Min.y));
    EXPECT_EQ(hole.x + hole.w, static_cast<int>(panel.Max.x));
    EXPECT_EQ(hole.y + hole.h, 60);
    const ImRect close = ItemRect(ItemId("##Ayarlar", "##optclose"));
    EXPECT_TRUE(ImRect(ImVec2(static_cast<float>(hole.x), static_cast<float>(hole.y)),
                       ImVec2(static_cast<float>(hole.x + hole.w), static_cast<float>(hole.y + hole.h)))
                    .Contains(ImRect(close.Min, ImVec2(close.Max.x, 60.0f))));
    EXPECT_EQ(window.dragArea.w, 1180);
    EXPECT_EQ(window.dragArea.h, 60);

    // The notice lies below the band: no hole at all.
    state.settingsOpen = false;
    state.showPresetNotice = true;
    Frame();
    EXPECT_EQ(window.noDragCount, 0u);

    // Once it is gone, the links and buttons have their holes again.
    Click(ItemId("##presetnotice", "##presetok"));
    Frame();
    EXPECT_EQ(window.noDragCount, 2u);
}

// The same with the display's pointer on the screen's window, whose drag band is the
// launcher's: presses reach the UI through the window's own events, as in the launcher.
class MainScreenUnderThePointer : public MainScreen {
protected:
    MainScreenUnderThePointer() : MainScreen(true) {}

    void SetUp() override {
        MainScreen::SetUp();
        SDL_SetWindowPosition(ui.window(), 0, 0);
        SDL_SetWindowHitTest(ui.window(), &MainWindow::HitTest, &window);
        state.serverOnline = true;
        state.news = {{"Bakım duyurusu", "3 saat önce", "https://example.com/a"}};
        Frames(3);
    }
    void TearDown() override {
        // The window serves the program's other tests: as it was.
        SDL_SetWindowHitTest(ui.window(), nullptr, nullptr);
        SDL_RestoreWindow(ui.window());
        SDL_SetWindowPosition(ui.window(), 0, 0);
        SetWindowPos(Hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Frames(2);
    }

    // Frames, gathering what the screen did with clicks in them.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            ui.Frame(Draw());
            reaction_ += ScreenReaction(state, running, browser, ui.window());
        }
    }
    std::string TakeReaction() { return std::exchange(reaction_, {}); }

    // A press and release of the pointer at the point, handled by the window; true when the
    // window saw the press (a point of the drag band is the system's: no press reaches the
    // window there).
    bool PointerClick(ImVec2 at) {
        ui.TakeEvents();
        EXPECT_TRUE(test::PointerClick(ui.window(), at));
        bool pressed = false;
        for (int i = 0; i < 8; ++i) {
            Frames(1);
            for (const SDL_Event& e : ui.TakeEvents())
                if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && std::abs(e.button.x - at.x) <= 1.5f &&
                    std::abs(e.button.y - at.y) <= 1.5f)
                    pressed = true;
        }
        return pressed;
    }
    // Clicks until the window has seen the press (another program's window may come up
    // over it on the way); false when it never did.
    bool ClickUntilSeen(ImVec2 at) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (PointerClick(at)) return true;
        return false;
    }
    // Where the window is, as the system has it.
    ImVec2 WindowPosition() const {
        RECT r{};
        GetWindowRect(Hwnd(), &r);
        return ImVec2(static_cast<float>(r.left), static_cast<float>(r.top));
    }
    HWND Hwnd() const {
        return static_cast<HWND>(
            SDL_GetPointerProperty(SDL_GetWindowProperties(ui.window()), SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr));
    }
    // Drags until the window has moved with the whole drag (another program's window may
    // take the press on the way, and Wine may take a drag in only in part: the window is
    // put back and the drag made again); false when it never did.
    bool DragUntilMoved(ImVec2 from, ImVec2 by) {
        const ImVec2 start = WindowPosition();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const bool whole = test::PointerDrag(ui.window(), from, by, [this] { Frames(1); });
            for (int i = 0; i < 20; ++i) {
                Frames(1);
                if (WindowPosition().x != start.x || WindowPosition().y != start.y) {
                    if (whole) return true;
                    break;
                }
            }
            SetWindowPos(Hwnd(), nullptr, static_cast<int>(start.x), static_cast<int>(start.y), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            Frames(2);
        }
        return false;
    }

    std::string reaction_;
};

TEST_F(MainScreenUnderThePointer, TheVeilTakesTheClicksAndTheWindowStillDragsAndCloses) {
    // Without a panel the pointer's clicks are the screen's.
    const ImVec2 play = ItemRect(ItemId("launcher", "##play")).GetCenter();
    ASSERT_TRUE(ClickUntilSeen(play));
    EXPECT_EQ(TakeReaction(), " play");

    for (const Veil& veil : kVeils) {
        SCOPED_TRACE(veil.name);
        veil.Raise(state);
        Frames(2);
        for (const char* control : kScreenControls) {
            const ImGuiID id = ItemId("launcher", control);
            if (!ItemDrawn(id)) continue;
            const std::optional<ImVec2> at = Uncovered(ItemRect(id), veil.Panel());
            if (!at) continue;
            if (at->y >= 60.0f) EXPECT_TRUE(ClickUntilSeen(*at)) << control << ": the window never saw the press";
            else PointerClick(*at);
            EXPECT_EQ(TakeReaction(), "") << control;
            EXPECT_EQ(state.settingsOpen, veil.settings);
            EXPECT_EQ(state.showPresetNotice, !veil.settings);
        }

        // The band drags the window, over the links too.
        const ImVec2 before = WindowPosition();
        const ImVec2 links = ItemRect(ItemId("launcher", "Web Sitesi")).GetCenter();
        EXPECT_TRUE(DragUntilMoved(links, ImVec2(48.0f, 32.0f)));
        EXPECT_EQ(WindowPosition().x, before.x + 48.0f);
        EXPECT_EQ(WindowPosition().y, before.y + 32.0f);
        SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Frames(3);
        EXPECT_EQ(TakeReaction(), "");

        // Closing it as a window still reaches the frame loop.
        ui.TakeEvents();
        PostMessageW(Hwnd(), WM_CLOSE, 0, 0);
        bool closeAsked = false;
        for (int i = 0; i < 10 && !closeAsked; ++i) {
            Frames(1);
            for (const SDL_Event& e : ui.TakeEvents())
                closeAsked |= e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED || e.type == SDL_EVENT_QUIT;
        }
        EXPECT_TRUE(closeAsked);
    }
}

}  // namespace
}  // namespace launcher
