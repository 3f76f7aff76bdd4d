// The chrome widget kit drawn by the real renderer with the launcher's fonts (this program
// embeds them as the launcher does, see widgets_test.rc), driven by the UI's input events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "screen/fonts.h"
#include "screen/widgets.h"
#include "testkit/testkit.h"
#include "testkit/ui_driver.h"

namespace launcher::test {
namespace {

using ui::kPrimaryButton;
using ui::kSecondaryButton;

// Harnesses that leave clearColor alone show this colour wherever nothing was drawn, so the tests
// count ink as pixels that differ from it.
const Image::Pixel kBackground = UiHarness::Options{}.clearColor;

// The hook holds a reference to fonts and fills it while the harness starts, so fonts must be
// constructed before the harness and stay alive while the hook can run. With no font files in the
// folder passed to LoadFonts, the embedded ones serve.
UiHarness::Options WithFonts(LauncherFonts& fonts, int width = 400, int height = 200) {
    UiHarness::Options options;
    options.width = width;
    options.height = height;
    options.beforeBackends = [&fonts] { fonts = LoadFonts(BuildDir() / L"no-fonts-here"); };
    return options;
}

std::pair<float, float> XY(ImVec2 v) { return {v.x, v.y}; }

// The sum runs from 0 for black to 765 for white. The thresholds of 60, 300 and 600 in the tests
// below are on this scale.
int Brightness(Image::Pixel p) { return p.r + p.g + p.b; }

// The brightest pixel within one pixel of (x, y): the software renderer may place a thin
// line one pixel beside where its coordinates say.
int BrightnessNear(const Image& image, int x, int y) {
    int brightest = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, Brightness(image.At(x + dx, y + dy)));
    return brightest;
}

// The first row, scanning down the column from y, that is not the background.
int FirstInkRow(const Image& image, int x, int y) {
    while (y < image.height && image.At(x, y) == kBackground) ++y;
    // A column without ink gives image.height, because the height is tested before the pixel is
    // read.
    return y;
}

// One glow button that a test hovers, presses and clicks; records what it returned.
struct ButtonScene {
    // Must stay above ui: members are initialised in the order of their declaration, and the
    // harness's font hook writes through a reference to this one. Declared below it, this member
    // would be initialised afterwards and the loaded fonts would be lost.
    LauncherFonts fonts;
    UiHarness ui{WithFonts(fonts)};
    ImVec2 min{100, 60}, max{300, 124};
    int style = kPrimaryButton;
    bool disabled = false;
    int clicks = 0;

    // The returned function reads the fields when a frame runs, not when Draw is called, so a test
    // can change min, max, style or disabled between frames. It holds this, so the scene must
    // outlive it.
    std::function<void()> Draw() {
        return [this] {
            UiHarness::InScene([this] {
                if (ui::GlowButton("##play", min, max, "OYNA", fonts.bold, 22.0f, style, disabled)) ++clicks;
            });
        };
    }
    Image Shot() { return ui.Capture(Draw()); }
    void Frame() { ui.Frame(Draw()); }
    ImVec2 Center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
    // Rows just above the top edge, where only the hover glow reaches.
    int GlowPixels(const Image& image) const {
        // With the default rectangle these are rows 54 to 57 and columns 120 to 279. The two rows
        // next to the edge are left out, so that a softened edge is not taken for glow.
        return image.CountDifferent(static_cast<int>(min.x) + 20, static_cast<int>(min.y) - 6,
                                    static_cast<int>(max.x) - 20, static_cast<int>(min.y) - 2, kBackground);
    }
};

TEST(GlowButton, HoverGlowsPressShiftsReleaseClicks) {
    for (const int style : {kPrimaryButton, kSecondaryButton}) {
        SCOPED_TRACE(style == kPrimaryButton ? "primary" : "secondary");
        ButtonScene scene;
        scene.style = style;
        ASSERT_TRUE(scene.ui.ok());
        const int column = static_cast<int>(scene.Center().x);

        // The pointer is parked off the button first. A frame runs before the picture because the
        // library looks for the window under the pointer among the windows it knows from the frame
        // before.
        scene.ui.MoveMouse(ImVec2(10, 10));
        scene.Frame();
        const Image normal = scene.Shot();
        EXPECT_EQ(scene.GlowPixels(normal), 0);

        scene.ui.MoveMouse(scene.Center());
        scene.Frame();
        const Image hovered = scene.Shot();
        EXPECT_GT(scene.GlowPixels(hovered), 0);
        const UiItem* item = FindUiItem(ItemId("scene", "##play"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(XY(item->rect.Min), XY(scene.min));
        EXPECT_EQ(XY(item->rect.Max), XY(scene.max));
        EXPECT_TRUE(item->status & ImGuiItemStatusFlags_HoveredRect);

        scene.ui.PressMouse();
        const Image pressed = scene.Shot();
        EXPECT_EQ(scene.GlowPixels(pressed), 0);
        // The scan starts at row 40, above the glow, and would stop at the glow in the hovered
        // picture. The normal and pressed pictures have none, so the first ink there is the
        // button's top edge. If that lies in row 60 normally, it must lie in row 61 while pressed.
        EXPECT_EQ(FirstInkRow(pressed, column, 40), FirstInkRow(normal, column, 40) + 1);
        EXPECT_EQ(scene.clicks, 0);

        scene.ui.ReleaseMouse();
        scene.Frame();
        EXPECT_EQ(scene.clicks, 1);
        scene.Frame();
        EXPECT_EQ(scene.clicks, 1);

        // Pressed on the button and released beside it: no click.
        scene.ui.PressMouse();
        // Press, move and release each get a frame of their own, so the library sees the press
        // land on the button and the release happen outside it.
        scene.Frame();
        scene.ui.MoveMouse(ImVec2(10, 10));
        scene.Frame();
        scene.ui.ReleaseMouse();
        scene.Frame();
        EXPECT_EQ(scene.clicks, 1);
    }
}

TEST(GlowButton, DisabledLooksTheSameWhateverTheMouseDoesAndNeverClicks) {
    ButtonScene scene;
    scene.disabled = true;
    ASSERT_TRUE(scene.ui.ok());
    scene.ui.MoveMouse(ImVec2(10, 10));
    scene.Frame();
    const Image normal = scene.Shot();
    scene.ui.MoveMouse(scene.Center());
    scene.Frame();
    const Image hovered = scene.Shot();
    scene.ui.PressMouse();
    const Image pressed = scene.Shot();
    scene.ui.ReleaseMouse();
    // A click would be returned in the frame that sees the release, so this frame must run before
    // the counter is checked.
    scene.Frame();

    EXPECT_EQ(hovered, normal);
    EXPECT_EQ(pressed, normal);
    EXPECT_EQ(scene.GlowPixels(hovered), 0);
    EXPECT_EQ(scene.clicks, 0);
    // No ornaments: where an enabled primary button has its rivet, only the body shows.
    scene.disabled = false;
    scene.ui.MoveMouse(ImVec2(10, 10));
    scene.Frame();
    const Image enabledShot = scene.Shot();
    // The probe lies 11 pixels in from the corner plus a small offset: with min at (100, 60) it is
    // (113, 72). Both pictures are taken with the pointer away, so the disabled flag is the only
    // difference between them.
    const int rx = static_cast<int>(scene.min.x + 11 + 2), ry = static_cast<int>(scene.min.y + 11 + 1);
    EXPECT_GT(Brightness(enabledShot.At(rx, ry)), Brightness(normal.At(rx, ry)) + 60);
}

TEST(GlowButton, SideOrnamentsOnlyWhenThereIsRoomBesideTheLabel) {
    ButtonScene scene;
    ASSERT_TRUE(scene.ui.ok());
    scene.Frame();
    const float labelWidth = scene.fonts.bold->CalcTextSizeA(22.0f, FLT_MAX, 0.0f, "OYNA").x;
    // space = width/2 - label/2 - 26; ornaments need more than 10.
    for (const float space : {12.0f, 8.0f}) {
        SCOPED_TRACE(space);
        // Solves the formula above for the width. For a label 60 wide, a space of 12 gives 136 and
        // a space of 8 gives 128; going back, 136 / 2 - 30 - 26 is 12 again.
        const float width = 2 * (space + labelWidth / 2 + 26);
        scene.min = ImVec2(200 - width / 2, 60);
        scene.max = ImVec2(200 + width / 2, 124);
        const Image shot = scene.Shot();
        const int diamondX = static_cast<int>(std::floor(200 + labelWidth / 2 + 14));
        const bool diamond = shot.At(diamondX, 92).r > 150;
        EXPECT_EQ(diamond, space > 10);
        // Rivets and corner brackets stay.
        const int rx = static_cast<int>(scene.min.x + 11 + 2), ry = static_cast<int>(scene.min.y + 11 + 1);
        EXPECT_GT(shot.At(rx, ry).r, 150);
    }
}

TEST(TextButton, SitsAtTheCursorAndIsNamedByItsLabel) {
    LauncherFonts fonts;
    UiHarness ui(WithFonts(fonts));
    ASSERT_TRUE(ui.ok());
    int clicks = 0;
    const auto draw = [&] {
        UiHarness::InScene([&] {
            ImGui::SetCursorScreenPos(ImVec2(40, 30));
            if (ui::TextButton("Kaydet", ImVec2(120, 36), fonts.regular, 15.0f, kSecondaryButton)) ++clicks;
        });
    };
    ui.Frame(draw);
    // The label doubles as the item's name within the window. The size of 120 x 36 added to the
    // cursor at (40, 30) gives the far corner (160, 66).
    const UiItem* item = FindUiItem("scene", "Kaydet");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(XY(item->rect.Min), XY(ImVec2(40, 30)));
    EXPECT_EQ(XY(item->rect.Max), XY(ImVec2(160, 66)));
    EXPECT_EQ(item->id, ItemId("scene", "Kaydet"));
    ui.Click(item->Center(), draw);
    EXPECT_EQ(clicks, 1);
}

TEST(IconButton, FrameOnlyWhileHoveredAndAGlyphForKnownCodes) {
    LauncherFonts fonts;
    UiHarness ui(WithFonts(fonts));
    ASSERT_TRUE(ui.ok());
    struct Case {
        int icon;
        bool glyph;
        bool redFrame;
    };
    // Code 7 is none of the named icons. It draws no glyph, yet the frame on hover and the click
    // must work as they do for the others.
    const Case cases[] = {{ui::kIconMinimise, true, false},
                          {ui::kIconClose, true, true},
                          {ui::kIconSupport, true, false},
                          {7, false, false}};
    const ImVec2 corner(100, 50), size(34, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        int clicks = 0;
        const auto draw = [&] {
            UiHarness::InScene([&] {
                ImGui::PushFont(fonts.bold, 17.0f);
                if (ui::IconButton("##icon", corner, size, c.icon)) ++clicks;
                ImGui::PopFont();
            });
        };
        ui.MoveMouse(ImVec2(5, 5));
        ui.Frame(draw);
        const Image idle = ui.Capture(draw);
        const int idleInk = idle.CountDifferent(100, 50, 134, 74, kBackground);
        EXPECT_EQ(idleInk > 0, c.glyph);
        // The frame's corners: the glyph never reaches them.
        EXPECT_EQ(idle.CountDifferent(100, 50, 108, 56, kBackground), 0);

        ui.MoveMouse(ImVec2(117, 62));
        ui.Frame(draw);
        const Image hovered = ui.Capture(draw);
        EXPECT_GT(hovered.CountDifferent(100, 50, 108, 56, kBackground), 0);
        // This point lies 5 pixels inside the left edge at mid height, beside the glyph. Red above
        // green by more than 30 tells the close button's red frame from that of the others.
        const Image::Pixel body = hovered.At(105, 62);
        EXPECT_EQ(body.r > body.g + 30, c.redFrame) << int(body.r) << "," << int(body.g) << "," << int(body.b);

        ui.Click(ImVec2(117, 62), draw);
        EXPECT_EQ(clicks, 1);
    }
}

// The progress strip along the bottom of a 400 x 200 display.
UiHarness::Options StripOptions() {
    UiHarness::Options options;
    options.width = 400;
    options.height = 200;
    return options;
}

struct StripScene {
    UiHarness ui{StripOptions()};
    // The strip takes no input, so one captured frame is enough. Its motion follows the harness's
    // clock, so a test that compares pictures has to freeze the clock first.
    Image Shot(float progress, bool busy, ImVec2 min = {0, 180}, ImVec2 max = {400, 189}) {
        return ui.Capture([&] {
            UiHarness::InScene(
                [&] { ui::DrawProgressStrip(ImGui::GetWindowDrawList(), min, max, progress, busy); });
        });
    }
};

TEST(ProgressStrip, ClampsProgressAndDrawsNothingWithoutArea) {
    StripScene scene;
    ASSERT_TRUE(scene.ui.ok());
    scene.ui.FreezeClock(1.0);
    const Image empty = scene.ui.Capture([] { UiHarness::InScene([] {}); });
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        EXPECT_EQ(scene.Shot(-0.5f, busy), scene.Shot(0.0f, busy));
        EXPECT_EQ(scene.Shot(1.5f, busy), scene.Shot(1.0f, busy));
        // Zero width, negative width, zero height and negative height in turn. Each must leave the
        // same picture as a scene without a strip.
        EXPECT_EQ(scene.Shot(0.5f, busy, {0, 180}, {0, 189}), empty);
        EXPECT_EQ(scene.Shot(0.5f, busy, {0, 180}, {-5, 189}), empty);
        EXPECT_EQ(scene.Shot(0.5f, busy, {0, 180}, {400, 180}), empty);
        EXPECT_EQ(scene.Shot(0.5f, busy, {0, 180}, {400, 170}), empty);
    }
}

TEST(ProgressStrip, IdleTrackShimmerWhileWaitingAndATipOnTheFill) {
    StripScene scene;
    ASSERT_TRUE(scene.ui.ok());
    // At 1 s the shimmer's band lies between x = 44 and x = 167.
    scene.ui.FreezeClock(1.0);

    // No progress, not busy: only the track, the same all along each row below the line
    // on its top edge.
    const Image track = scene.Shot(0.0f, false);
    // Row 182 is the first one checked below the line on the top edge. Each row is compared with
    // its own first pixel, so the colour may change from row to row but not along a row.
    for (int y = 182; y < 189; ++y)
        EXPECT_EQ(track.CountDifferent(0, y, 400, y + 1, track.At(0, y), 2), 0) << y;
    EXPECT_EQ(track.CountDifferent(0, 0, 400, 180, kBackground), 0);

    // No progress, busy: only the shimmer's band, which moves; no tip at the start.
    const Image shimmer = scene.Shot(0.0f, true);
    EXPECT_EQ(shimmer.CountDifferent(0, 0, 400, 180, kBackground), 0);
    for (int x = 0; x < 400; ++x) {
        // Columns 42 to 46 and 165 to 169, around the band's edges, are left undecided. Elsewhere
        // the picture must differ from the bare track exactly inside the band: at x = 100 it must,
        // at x = 300 it must not.
        const bool inBand = x > 46 && x < 165;
        const bool outsideBand = x < 42 || x > 169;
        const bool changed = !(shimmer.At(x, 184) == track.At(x, 184));
        if (inBand || outsideBand) {
            EXPECT_EQ(changed, inBand) << x;
        }
    }
    scene.ui.FreezeClock(1.5);
    EXPECT_NE(scene.Shot(0.0f, true), shimmer);

    // Half done: fill to x = 200 with a bright tip line there; busy adds moving stripes.
    const Image half = scene.Shot(0.5f, false);
    EXPECT_GT(BrightnessNear(half, 200, 184), 600);
    EXPECT_EQ(half.At(300, 184), track.At(300, 184));
    // Taken at the same frozen time as half, so the busy flag alone makes the difference. For
    // busyB only the time changes.
    const Image busyA = scene.Shot(0.5f, true);
    scene.ui.FreezeClock(1.1);
    const Image busyB = scene.Shot(0.5f, true);
    EXPECT_NE(busyA, half);
    EXPECT_NE(busyA, busyB);
    EXPECT_EQ(busyB.CountDifferent(0, 180, 200, 189, kBackground), 200 * 9);  // the fill covers its half
}

TEST(ModalBackdrop, VeilsTheWholeDisplayWhateverTheWindow) {
    UiHarness ui(StripOptions());
    ASSERT_TRUE(ui.ok());
    const Image veiled = ui.Capture([] {
        ImGui::SetNextWindowPos(ImVec2(150, 80));
        // The window covers just 60 x 40 pixels and has no background of its own. A veil clipped
        // to it would leave the display's corner untouched.
        ImGui::SetNextWindowSize(ImVec2(60, 40));
        ImGui::Begin("small", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
        ui::DrawModalBackdrop();
        ImGui::End();
    });
    // The corner serves as the reference, so the test need not know the veil's colour. One colour
    // over the whole display also means that the window's area is not darkened twice.
    const Image::Pixel veil = veiled.At(0, 0);
    EXPECT_LT(Brightness(veil), Brightness(kBackground));
    EXPECT_EQ(veiled.CountDifferent(0, 0, 400, 200, veil), 0);
}

TEST(PanelHeader, DrawsBeyondItsWindowWithAShadowOutsideThePanel) {
    LauncherFonts fonts;
    UiHarness ui(WithFonts(fonts));
    ASSERT_TRUE(ui.ok());
    const ImVec2 min(60, 40), max(340, 170);
    const Image shot = ui.Capture([&] {
        ImGui::SetNextWindowPos(ImVec2(180, 90));
        ImGui::SetNextWindowSize(ImVec2(40, 30));
        ImGui::Begin("tiny", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
        ui::DrawPanelHeader(min, max, 42.0f, "BİLGİ", fonts.bold, 18.0f);
        ImGui::End();
    });
    // The body far outside the little window, and the shadow below the panel.
    EXPECT_NE(shot.At(80, 150), kBackground);
    EXPECT_NE(shot.At(200, 174), kBackground);
    EXPECT_EQ(shot.At(200, 190), kBackground);
    // The title in gold in the band, centred.
    int goldLeft = 400, goldRight = -1;
    // Scans rows 45 to 77, inside the band that spans 40 to 82, and columns on both sides of the
    // panel's centre at (60 + 340) / 2 = 200. High red with low blue counts as gold.
    for (int y = 45; y < 78; ++y)
        for (int x = 150; x < 250; ++x)
            if (shot.At(x, y).r > 180 && shot.At(x, y).b < 140) {
                goldLeft = std::min(goldLeft, x);
                goldRight = std::max(goldRight, x);
            }
    // Without a gold pixel the start values 400 and -1 remain, so the test stops here instead of
    // averaging them into a position.
    ASSERT_GT(goldRight, goldLeft);
    EXPECT_NEAR((goldLeft + goldRight) / 2.0, 200.0, 8.0);
}

TEST(CornerAccents, TwoArmsAtEachCornerPointingInward) {
    UiHarness ui(StripOptions());
    ASSERT_TRUE(ui.ok());
    const Image shot = ui.Capture([] {
        UiHarness::InScene([] {
            // The inset of 10 puts the top left accent's corner at (60, 60), and arms of 20 reach
            // to 80. So (70, 60) and (60, 75) are lit, while (90, 60) and (60, 90) are not.
            ui::DrawCornerAccents(ImGui::GetWindowDrawList(), ImVec2(50, 50), ImVec2(250, 150), 10, 20, 0xffffffff);
        });
    });
    struct Probe {
        int x, y;
        bool arm;
    };
    const Probe probes[] = {
        {70, 60, true},   {60, 75, true},   {90, 60, false},  {60, 90, false},  // top left
        {230, 60, true},  {240, 75, true},  {210, 60, false},                   // top right
        {70, 140, true},  {60, 125, true},  {60, 110, false},                   // bottom left
        {230, 140, true}, {240, 125, true}, {150, 100, false},                  // bottom right, inside
    };
    for (const Probe& p : probes) EXPECT_EQ(BrightnessNear(shot, p.x, p.y) > 300, p.arm) << p.x << "," << p.y;
}

// Every widget of the kit in one scene, as the screenshot in docs/screens shows it.
void DrawKitScene(const LauncherFonts& fonts, int* playClicks = nullptr) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Colours are packed as alpha, blue, green, red: 0xff1f1512 is red 0x12, green 0x15, blue
    // 0x1f. The first two belong to the top corners and the last two to the bottom ones, so the
    // gradient runs downward. It goes first because later calls draw over it.
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(1000, 560), 0xff1f1512, 0xff1f1512, 0xff0b0706, 0xff0b0706);

    ImGui::PushFont(fonts.bold, 17.0f);
    ui::IconButton("##support", ImVec2(874, 18), ImVec2(34, 24), ui::kIconSupport);
    ImGui::PopFont();
    ui::IconButton("##min", ImVec2(916, 18), ImVec2(34, 24), ui::kIconMinimise);
    ui::IconButton("##close", ImVec2(958, 18), ImVec2(34, 24), ui::kIconClose);

    ui::DrawPanelFrame(dl, ImVec2(24, 70), ImVec2(364, 420), 12.0f);
    ui::DrawCenteredLabel(dl, fonts.bold, 17.0f, ImVec2(194, 93), 0xff4ba2c9, "DUYURULAR");
    const char* news[] = {"Yeni sezon başladı", "Bakım çalışması: Perşembe 04:00", "Güz etkinliği ödülleri"};
    for (int i = 0; i < 3; ++i)
        ui::DrawShadowedText(dl, fonts.regular, 15.0f, ImVec2(56, 130 + 44.0f * static_cast<float>(i)), 0xffece7e7,
                             news[i]);
    ui::DrawCornerAccents(dl, ImVec2(24, 440), ImVec2(364, 500), 6.0f, 16.0f, ui::kGoldColor);
    ui::DrawCenteredLabel(dl, nullptr, 0.0f, ImVec2(194, 470), 0xffac9c96, "DrawCornerAccents / default font");

    ui::DrawPanelHeader(ImVec2(400, 70), ImVec2(976, 250), 42.0f, "BİLGİ", fonts.bold, 18.0f);
    ui::DrawShadowedText(dl, fonts.regular, 15.0f, ImVec2(424, 128), 0xff9ec3d0,
                         "Grafik ayarları sisteminize göre optimize edildi.");
    ui::GlowButton("##presetok", ImVec2(832, 196), ImVec2(952, 232), "Tamam", fonts.regular, 15.0f, kPrimaryButton,
                   false);

    // The button is called before playClicks is tested. In the opposite order a null playClicks
    // would short-circuit the call, and the button would not be drawn at all.
    if (ui::GlowButton("##play", ImVec2(760, 300), ImVec2(968, 364), "OYNA", fonts.bold, 22.0f, kPrimaryButton, false) &&
        playClicks != nullptr)
        ++*playClicks;
    ui::GlowButton("##patching", ImVec2(760, 384), ImVec2(968, 448), "YAMA YAPILIYOR", fonts.bold, 17.0f,
                   kPrimaryButton, true);
    ui::GlowButton("##opts", ImVec2(400, 312), ImVec2(524, 352), "Ayarlar", fonts.regular, 15.0f, kSecondaryButton,
                   false);
    ui::GlowButton("##repair", ImVec2(536, 312), ImVec2(660, 352), "Dosya Kontrolü", fonts.regular, 15.0f,
                   kSecondaryButton, false);
    ui::GlowButton("##cancel", ImVec2(400, 396), ImVec2(524, 436), "İptal", fonts.regular, 15.0f, kSecondaryButton,
                   true);
    ImGui::SetCursorScreenPos(ImVec2(536, 396));
    ui::TextButton("Kaydet", ImVec2(124, 40), fonts.regular, 15.0f, kSecondaryButton);

    ui::DrawProgressStrip(dl, ImVec2(0, 520), ImVec2(1000, 529), 0.0f, true);
    ui::DrawProgressStrip(dl, ImVec2(0, 540), ImVec2(1000, 549), 0.62f, true);
    ui::DrawProgressStrip(dl, ImVec2(0, 551), ImVec2(1000, 560), 1.0f, false);
}

// Writes a picture to the build's screens folder and, when LAUNCHER_UPDATE_SCREENS is set
// (scripts/widget-screens.sh), to docs/screens as well.
void KeepScreenshot(const Image& image, const wchar_t* name) {
    EXPECT_TRUE(SavePng(image, BuildDir() / L"screens" / name));
    const char* update = std::getenv("LAUNCHER_UPDATE_SCREENS");
    if (update != nullptr && *update != '\0') {
        EXPECT_TRUE(SavePng(image, SourceDir() / L"docs" / L"screens" / name));
    }
}

TEST(WidgetKit, SceneWithEveryWidget) {
    LauncherFonts fonts;
    UiHarness ui(WithFonts(fonts, 1000, 560));
    ASSERT_TRUE(ui.ok());
    ASSERT_NE(fonts.regular, nullptr);
    ASSERT_NE(fonts.bold, nullptr);
    ui.SetFrameTime(0.25f);
    const auto scene = [&] { UiHarness::InScene([&] { DrawKitScene(fonts); }); };
    ui.MoveMouse(ImVec2(870, 330));  // over Play
    ui.Frame(scene);
    const Image shot = ui.Capture(scene);
    // The scene's gradient spans 560000 pixels. Asking for more than 500000 catches a scene that
    // is missing or clipped, without tying the test to exact pixels.
    EXPECT_GT(shot.CountDifferent(0, 0, 1000, 560, kBackground), 500000);
    KeepScreenshot(shot, L"widgets.png");

    const Image modal = ui.Capture([&] {
        UiHarness::InScene([&] {
            DrawKitScene(fonts);
            // The order matters: the veil follows the kit that it covers and precedes the dialog
            // that has to stay bright. The dialog's panel is centred on (500, 280), the middle of
            // the display.
            ui::DrawModalBackdrop();
            ui::DrawPanelHeader(ImVec2(265, 185), ImVec2(735, 375), 42.0f, "BİLGİ", fonts.bold, 18.0f);
            ui::DrawShadowedText(ImGui::GetWindowDrawList(), fonts.regular, 15.0f, ImVec2(289, 243), 0xff9ec3d0,
                                 "Destek paketi oluşturulsun mu?");
            ui::GlowButton("##yes", ImVec2(591, 321), ImVec2(711, 357), "Evet", fonts.regular, 15.0f,
                           kPrimaryButton, false);
        });
    });
    KeepScreenshot(modal, L"widgets_modal.png");
}

TEST(WidgetKit, DrawsWithTheLaunchersOwnRenderer) {
    LauncherFonts fonts;
    UiHarness::Options options = WithFonts(fonts, 1000, 560);
    options.renderer = "";  // SDL's choice, as the launcher's window makes it
    UiHarness ui(options);
    ASSERT_TRUE(ui.ok());
    const auto scene = [&] { UiHarness::InScene([&] { DrawKitScene(fonts); }); };
    ui.Frame(scene);
    const Image shot = ui.Capture(scene);
    EXPECT_GT(shot.CountDifferent(0, 0, 1000, 560, kBackground), 500000);
    int clicks = 0;
    // The click goes to the centre of the Play button: (760 + 968) / 2 = 864 and (300 + 364) / 2 =
    // 332. This draw function passes the counter, which the one above leaves null.
    ui.Click(ImVec2(864, 332), [&] { UiHarness::InScene([&] { DrawKitScene(fonts, &clicks); }); });
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace launcher::test
