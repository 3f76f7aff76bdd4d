// The main screen driven through the UI's input events, on a real SDL renderer, checked
// by the request flags, the state record, the items the UI submitted and the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "core/build_values.h"
#include "screen/main_screen.h"
#include "screen/open_link.h"
#include "screen/widgets.h"
#include "testkit/screen_scene.h"

namespace launcher {
namespace {

using test::Box;
using test::Image;
using test::ItemDrawn;
using test::ItemId;
using test::ItemRect;

constexpr float kW = 1180.0f;
constexpr float kH = 680.0f;
constexpr float kBarTop = kH - 104.0f;

// A texture of the renderer whose pixels come from a function of (x, y) giving 0xAABBGGRR.
Texture MakeTexture(SDL_Renderer* renderer, int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y * width + x)] = pixel(x, y);
    Texture texture;
    texture.handle = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture.handle == nullptr) return texture;
    SDL_UpdateTexture(texture.handle, nullptr, pixels.data(), width * 4);
    SDL_SetTextureBlendMode(texture.handle, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture.handle, SDL_SCALEMODE_LINEAR);
    texture.width = width;
    texture.height = height;
    return texture;
}

constexpr std::uint32_t kRed = 0xff0000ff;
constexpr std::uint32_t kGreen = 0xff00ff00;
constexpr std::uint32_t kBlue = 0xffff0000;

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
    if (p.r > 150 && p.g < 100 && p.b < 100) return 'r';
    if (p.g > 150 && p.r < 100 && p.b < 100) return 'g';
    if (p.b > 150 && p.r < 100 && p.g < 100) return 'b';
    return '?';
}

class MainScreen : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.ok());
        window.window = ui.window();
    }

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
    static ImGuiID Item(std::string_view path) { return ItemId("launcher", path); }

    void AddSlides(std::initializer_list<std::uint32_t> colors) {
        for (const std::uint32_t color : colors) state.slides.push_back(Slide(SolidTexture(ui.renderer(), color)));
    }

    LauncherFonts fonts;
    test::UiHarness ui{test::ScreenOptions(fonts)};
    UiState state;
    LauncherTextures textures;
    MainWindow window;
    bool running = true;
    test::LinkRecorder browser;
};

// --- Frame, drag band, top bar -------------------------------------------------------

TEST_F(MainScreen, ClearsTheOneFrameRequestsAndKeepsSaveAndReset) {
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
    ASSERT_EQ(window.noDragCount, 2u);
    const SDL_Rect links = window.noDragRects[0];
    const SDL_Rect buttons = window.noDragRects[1];
    EXPECT_EQ(buttons.x, 1044);
    EXPECT_EQ(buttons.y, 0);
    EXPECT_EQ(buttons.w, 136);
    EXPECT_EQ(buttons.h, 60);
    EXPECT_EQ(links.y, 0);
    EXPECT_EQ(links.h, 60);
    const ImRect first = ItemRect(Item("Web Sitesi"));
    const ImRect last = ItemRect(Item("Forum"));
    EXPECT_LE(links.x, first.Min.x - 36.0f);  // from before the logo's right edge...
    EXPECT_GE(static_cast<float>(links.x + links.w), last.Max.x + 4.0f);  // ...to past "Forum"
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
        textures.logo = c.logo ? SolidTexture(ui.renderer(), kRed) : Texture();
        if (c.logo) {
            textures.logo.width = 180;  // the logo's aspect, on a small texture
            textures.logo.height = 67;
        }
        ImFont* bold = fonts.bold;
        if (!c.boldFont) fonts.bold = nullptr;
        float logoRight = 0.0f;
        ui.Frame([&] {
            Draw()();
            logoRight = c.logo ? 24.0f + 40.0f * 180.0f / 67.0f
                               : 24.0f + ui::MeasureText(fonts.bold, 26.0f, "TARN").x +
                                     ui::MeasureText(fonts.bold, 26.0f, "EL").x;
        });
        fonts.bold = bold;
        EXPECT_NEAR(ItemRect(Item("Web Sitesi")).Min.x, logoRight + 36.0f, 0.01f);
        EXPECT_EQ(window.noDragRects[0].x, static_cast<int>(logoRight) - 6);
        const ImRect discord = ItemRect(Item("Discord"));
        EXPECT_NEAR(discord.Min.x, ItemRect(Item("Web Sitesi")).Max.x + 28.0f, 0.01f);
        EXPECT_NEAR(ItemRect(Item("Forum")).Min.x, discord.Max.x + 28.0f, 0.01f);
    }
}

TEST_F(MainScreen, WebLinksOpenTheirBuildTimeAddresses) {
    for (const char* link : {"Web Sitesi", "Discord", "Forum"}) Click(Item(link));
    const std::vector<std::string> expected = {RestoreBuildValue(BuildValue::LinkWebsite),
                                               RestoreBuildValue(BuildValue::LinkDiscord),
                                               RestoreBuildValue(BuildValue::LinkForum)};
    EXPECT_EQ(browser.opened(), expected);
}

TEST(OpenLink, OpensOnlyCheckedAddresses) {
    test::LinkRecorder browser;
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/news/1", true}, {"http://example.com/", true},  {"", false},
        {"javascript:alert(1)", false},       {"file:///C:/Windows", false},  {"ftp://example.com/", false},
        {"HTTPS://example.com/", false},      {"https://", false},            {"https://exa mple.com/", false},
    };
    for (const Case& c : cases) {
        browser.clear();
        EXPECT_EQ(ui::OpenLink(c.url), c.opens) << c.url;
        EXPECT_EQ(browser.opened().size(), c.opens ? 1u : 0u) << c.url;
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
        ui.MoveMouse(center);
        Frame();
        ui.PressMouse();
        Frame();
        ui.ReleaseMouse();
        Frame();
        EXPECT_EQ(state.supportRequested, c.requested);
        Frame();  // the request lives one frame
        EXPECT_FALSE(state.supportRequested);
        ImGuiWindow* tooltip = test::DrawnWindow("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_NEAR(tooltip->ContentSize.x, ui::MeasureText(fonts.bold, 17.0f, c.tooltip).x, 1.0f);
    }
}

TEST_F(MainScreen, VersionTextCarriesTheClientBuild) {
    // Right-aligned to x = W - 134 at y = 23; a build text makes it longer to the left.
    const Box band{600, 20, 1046, 42};
    MouseAway();
    const test::Span bare = test::BrightSpan(Capture(), band, 0x50);
    state.clientBuild = "2024.03.10-r17";
    const test::Span built = test::BrightSpan(Capture(), band, 0x50);
    ASSERT_GT(bare.Width(), 0);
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
    EXPECT_EQ(backed.At(300, 300), cleared);
    const Image::Pixel top = bare.At(300, 2 + 60 + 10);
    const Image::Pixel low = bare.At(300, 540);
    EXPECT_NE(low, cleared);
    EXPECT_GT(low.b, low.r);  // a dark blue-brown, darker further down
    EXPECT_GE(top.b, low.b);
}

TEST_F(MainScreen, NoSlidesShowNeitherImageFrameNorDots) {
    const Image image = Capture();
    for (const int y : {76, 77, 200, 400, 559, 560}) EXPECT_EQ(image.At(300, y), image.At(8, y)) << y;
    Frame();
    EXPECT_FALSE(ItemDrawn(Item("dot0")));
}

TEST_F(MainScreen, OneSlideStaysWithoutDotsOrTimer) {
    AddSlides({kGreen});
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
    state.currentSlide = 4;  // beyond the list: taken modulo its length
    MouseAway();
    EXPECT_EQ(Hue(Capture().At(400, 300)), 'g');
    EXPECT_EQ(state.currentSlide, 1);
    for (const char* dot : {"dot0", "dot1", "dot2"}) EXPECT_TRUE(ItemDrawn(Item(dot))) << dot;
    EXPECT_FALSE(ItemDrawn(Item("dot3")));
    // Dots are 18 apart around the slide area's centre, 138 above the bottom.
    const float cx = (16.0f + kW - 390.0f) * 0.5f;
    EXPECT_NEAR(ItemRect(Item("dot0")).GetCenter().x, cx - 18.0f, 0.01f);
    EXPECT_NEAR(ItemRect(Item("dot2")).GetCenter().x, cx + 18.0f, 0.01f);
    EXPECT_NEAR(ItemRect(Item("dot1")).GetCenter().y, kH - 138.0f, 0.01f);

    Click(Item("dot2"));
    EXPECT_EQ(state.currentSlide, 2);
    EXPECT_EQ(state.slideTimer, 0.0f);
    MouseAway();
    EXPECT_EQ(Hue(Capture().At(400, 300)), 'b');  // that capture is 0.5 s into the slide
    for (int i = 0; i < 11; ++i) Frame();         // 6.0 s: not yet
    EXPECT_EQ(state.currentSlide, 2);
    Frame();  // 6.5 s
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
    const Case cases[] = {{"cover cropping", true, 'g', 'g'}, {"zero width: stretched", false, 'r', 'b'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.slides.clear();
        state.slides.push_back(Slide(MakeTexture(ui.renderer(), 100, 100, bands)));
        if (!c.keepSize) state.slides[0].texture.width = 0;
        const Image image = Capture();
        EXPECT_EQ(Hue(image.At(400, 160)), c.at160);
        EXPECT_EQ(Hue(image.At(400, 476)), c.at476);
        // Cropped, the red band still shows at the very top and blue at the very bottom.
        EXPECT_EQ(Hue(image.At(400, 80)), 'r');
        EXPECT_EQ(Hue(image.At(400, 556)), 'b');
    }
}

// --- News panel ----------------------------------------------------------------------

TEST_F(MainScreen, LoadingTextBeforeTheFirstNews) {
    MouseAway();
    const Image image = Capture();
    // Centred in the panel, between the separator at 122 and the panel's bottom.
    const float mid = (122.0f + kH - 120.0f) * 0.5f;
    const Box panel{static_cast<int>(kW - 366), static_cast<int>(mid - 14), static_cast<int>(kW - 26),
                    static_cast<int>(mid + 14)};
    const test::Span span = test::BrightSpan(image, panel, 0x50);
    const float width = ui::MeasureText(fonts.regular, 15.0f, "Duyurular yükleniyor...").x;
    EXPECT_NEAR(span.Width(), width, 3.0f);
    EXPECT_NEAR((span.first + span.last) * 0.5, kW - 196.0, 2.0);
    EXPECT_FALSE(ItemDrawn(Item("ann0")));

    state.news = {{"Bakım duyurusu", "az önce", ""}};
    const Image withNews = Capture();
    EXPECT_EQ(test::BrightSpan(withNews, panel, 0x50).Width(), 0);
    EXPECT_TRUE(ItemDrawn(Item("ann0")));
}

TEST_F(MainScreen, AtMostNineRowsAtHeight680) {
    for (int i = 0; i < 12; ++i)
        state.news.push_back({"Duyuru " + std::to_string(i), "1 gün önce", "https://example.com/n" + std::to_string(i)});
    Frame();
    for (int i = 0; i < 9; ++i) {
        const ImRect row = ItemRect(Item("ann" + std::to_string(i)));
        EXPECT_EQ(row.Min.y, 128.0f + 44.0f * static_cast<float>(i));
        EXPECT_EQ(row.Min.x, kW - 364.0f);
        EXPECT_EQ(row.Max.x, kW - 28.0f);
        EXPECT_LE(row.Max.y, kH - 128.0f);
    }
    EXPECT_FALSE(ItemDrawn(Item("ann9")));
}

TEST_F(MainScreen, NewsClicksOpenOnlyCheckedLinks) {
    state.news = {{"Açık", "", "https://example.com/a"},
                  {"Bağlantısız", "", ""},
                  {"Betik", "", "javascript:alert(1)"},
                  {"Dosya", "", "file:///C:/Windows/win.ini"}};
    for (int i = 0; i < 4; ++i) Click(Item("ann" + std::to_string(i)));
    EXPECT_EQ(browser.opened(), std::vector<std::string>{"https://example.com/a"});
}

TEST_F(MainScreen, NewsRowWithoutLinkStillHighlightsOnHover) {
    state.news = {{"Bağlantısız", "3 saat önce", ""}};
    MouseAway();
    const Image idle = Capture();
    Frame();
    ui.MoveMouse(ItemRect(Item("ann0")).GetCenter());
    Frame();
    const Image hovered = Capture();
    // The gold line along the row's left edge.
    const Box edge{static_cast<int>(kW - 366), 140, static_cast<int>(kW - 362), 160};
    EXPECT_EQ(test::CountNear(idle, edge, test::Rgb(0xff4ba2c9), 30), 0);
    EXPECT_GT(test::CountNear(hovered, edge, test::Rgb(0xff4ba2c9), 30), 10);
}

// --- Bottom bar ------------------------------------------------------------------------

TEST_F(MainScreen, PercentageRoundsHalfUp) {
    const Box percent{20, static_cast<int>(kBarTop + 16), 148, static_cast<int>(kBarTop + 72)};
    const auto at = [&](float progress) {
        state.progress = progress;
        return Capture();
    };
    MouseAway();
    const Image hundred = at(1.0f);
    const Image ninetyNine = at(0.99f);
    EXPECT_TRUE(test::SameRegion(at(0.996f), hundred, percent));
    EXPECT_TRUE(test::SameRegion(at(0.994f), ninetyNine, percent));
    EXPECT_FALSE(test::SameRegion(hundred, ninetyNine, percent));
    EXPECT_TRUE(test::SameRegion(at(0.004f), at(0.0f), percent));
    EXPECT_TRUE(test::SameRegion(at(0.005f), at(0.01f), percent));
}

TEST_F(MainScreen, OneStatusLineWithoutByteFiguresThreeWithThem) {
    // Text bands of the three-line form; the one-line form sits at t + 38 alone.
    const auto band = [](float from, float to) {
        return Box{150, static_cast<int>(kBarTop + from), 450, static_cast<int>(kBarTop + to)};
    };
    const Box bytes = band(24, 40);
    const Box eta = band(48, 62);
    const Box status = band(66, 82);
    const Box single = band(40, 56);
    state.statusText = "Dosyalar indiriliyor";
    MouseAway();
    const Image one = Capture();
    EXPECT_LT(test::Brightest(one, bytes), 0x40);
    EXPECT_LT(test::Brightest(one, status), 0x40);
    EXPECT_GT(test::Brightest(one, single), 0x70);

    state.bytesTotal = 734003200;
    state.bytesDone = 367001600;
    state.speed = 5.5 * 1048576;
    state.etaSeconds = 125;
    const Image three = Capture();
    EXPECT_GT(test::Brightest(three, bytes), 0x70);
    EXPECT_GT(test::Brightest(three, eta), 0x70);
    EXPECT_GT(test::Brightest(three, status), 0x70);
}

TEST_F(MainScreen, PlayAndFileCheckFollowServerAndPatching) {
    struct Case {
        bool online;
        bool patching;
        const char* label;
        float size;
        bool enabled;
    };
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
        MouseAway();
        const Image image = Capture();
        const ImRect play = ItemRect(Item("##play"));
        // The label's colour: the disabled grey, else the primary button's light gold.
        const Image::Pixel label = test::Rgb(c.enabled ? 0xffb6e6f7 : 0xffac9c96);
        const float center = play.GetCenter().y;
        const Box labelBand{static_cast<int>(play.Min.x), static_cast<int>(center - 8), static_cast<int>(play.Max.x),
                            static_cast<int>(center + 8)};
        EXPECT_NEAR(test::InkSpan(image, labelBand, label, 24).Width(), ui::MeasureText(fonts.bold, c.size, c.label).x,
                    3.0f);

        EXPECT_EQ(ItemDrawn(Item("##cancel")), c.patching);
        EXPECT_EQ(ItemDrawn(Item("##repair")), !c.patching);
        const ImRect check = ItemRect(Item(c.patching ? "##cancel" : "##repair"));
        EXPECT_EQ(At(check.Min), At(ImVec2(kW - 364.0f, kBarTop + 28.0f)));
        const Box checkBand{static_cast<int>(check.Min.x), static_cast<int>(check.GetCenter().y - 7),
                            static_cast<int>(check.Max.x), static_cast<int>(check.GetCenter().y + 7)};
        EXPECT_NEAR(test::BrightSpan(image, checkBand, 0x90).Width(),
                    ui::MeasureText(fonts.regular, 15.0f, c.patching ? "İptal" : "Dosya Kontrolü").x, 6.0f);

        Click(Item("##play"));
        EXPECT_EQ(state.playRequested, c.enabled);
        Click(Item(c.patching ? "##cancel" : "##repair"));
        EXPECT_EQ(state.cancelRequested, c.patching);
        EXPECT_EQ(state.repairRequested, !c.patching);
        EXPECT_FALSE(state.playRequested);
    }
}

TEST_F(MainScreen, GraphicsApiBoxShowsTheStoredChoice) {
    const auto box = [&](const char* api) {
        state.settings.graphicsApi = api;
        MouseAway();
        const Image image = Capture();
        return image;
    };
    Frame();
    const Box field = Box::Of(ItemRect(Item("##gapi")));
    const Image automatic = box("auto");
    const Image dx11 = box("dx11");
    const Image dx12 = box("dx12");
    EXPECT_FALSE(test::SameRegion(automatic, dx11, field));
    EXPECT_FALSE(test::SameRegion(dx11, dx12, field));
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
    const Case cases[] = {
        {"vulkan", "Otomatik", "vulkan", false},  // the shown entry counts as current
        {"vulkan", "DirectX 12", "dx12", true},   {"auto", "DirectX 11", "dx11", true},
        {"dx11", "DirectX 11", "dx11", false},    {"dx12", "Otomatik", "auto", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " -> " << c.pick);
        state.settings.graphicsApi = c.stored;
        state.saveRequested = false;
        Click(Item("##gapi"));
        Frame();  // a new list is placed once its size is known
        ASSERT_NE(test::DrawnWindow("##Combo_00"), nullptr);
        const test::UiItem* entry = test::FindUiItem("##Combo_00", c.pick);
        ASSERT_NE(entry, nullptr);
        ui.Click(entry->Center(), Draw());
        EXPECT_EQ(state.settings.graphicsApi, c.result);
        EXPECT_EQ(state.saveRequested, c.save);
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

    Click(Item("##opts"));
    EXPECT_TRUE(state.settingsOpen);
    Frame();
    EXPECT_NE(test::DrawnWindow("##Ayarlar"), nullptr);
    EXPECT_EQ(test::DrawnWindow("##presetnotice"), nullptr);

    Click(ItemId("##Ayarlar", "Kapat"));
    EXPECT_FALSE(state.settingsOpen);
    EXPECT_TRUE(state.showPresetNotice);  // closing the window does not dismiss it
    Frame();
    EXPECT_NE(test::DrawnWindow("##presetnotice"), nullptr);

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
    EXPECT_EQ(At(notice->Pos), At(ImVec2((kW - 470.0f) * 0.5f, (kH - 190.0f) * 0.5f)));
    EXPECT_EQ(At(notice->Size), At(ImVec2(470.0f, 190.0f)));
    const ImRect ok = ItemRect(ItemId("##presetnotice", "##presetok"));
    EXPECT_EQ(At(ok.Min), At(ImVec2(notice->Pos.x + 470.0f - 144.0f, notice->Pos.y + 190.0f - 54.0f)));
    EXPECT_EQ(At(ok.Max), At(ImVec2(notice->Pos.x + 470.0f - 24.0f, notice->Pos.y + 190.0f - 18.0f)));
}

}  // namespace
}  // namespace launcher
