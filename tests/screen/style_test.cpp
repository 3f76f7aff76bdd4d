// The launcher's style on the stock UI elements that the screen still uses, drawn by the
// real renderer.
#include <gtest/gtest.h>

#include <cmath>

#include "screen/style.h"
#include "testkit/ui_driver.h"

namespace launcher::test {
namespace {

// A light backdrop, so that the dark stock backgrounds would show.
UiHarness::Options Light(bool launcherStyle) {
    UiHarness::Options options;
    options.width = 400;
    options.height = 300;
    options.launcherStyle = launcherStyle;
    options.clearColor = {200, 200, 200, 255};
    return options;
}

Image::Pixel Backdrop() { return Light(true).clearColor; }

TEST(LauncherStyle, AWindowShowsNothingButItsItems) {
    for (const bool launcherStyle : {true, false}) {
        SCOPED_TRACE(launcherStyle ? "launcher style" : "library default");
        UiHarness ui(Light(launcherStyle));
        ASSERT_TRUE(ui.ok());
        ImRect text;
        const Image shot = ui.Capture([&] {
            ImGui::SetNextWindowPos(ImVec2(40, 40));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("plain", nullptr, ImGuiWindowFlags_NoTitleBar);
            ImGui::TextUnformatted("Duyurular");
            text = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::BeginChild("list", ImVec2(200, 100));
            ImGui::EndChild();
            ImGui::End();
        });
        const int all = shot.CountDifferent(0, 0, 400, 300, Backdrop());
        const int inText = shot.CountDifferent(static_cast<int>(text.Min.x) - 1, static_cast<int>(text.Min.y) - 1,
                                               static_cast<int>(text.Max.x) + 1, static_cast<int>(text.Max.y) + 1,
                                               Backdrop());
        EXPECT_GT(inText, 0);
        if (launcherStyle) {
            EXPECT_EQ(all, inText);  // no background, frame, border or rounding
            EXPECT_EQ(text.Min.x, 40.0f);  // no padding
        } else {
            EXPECT_GT(all, 300 * 200 / 2);
        }
    }
}

TEST(LauncherStyle, ChildScrollBarIsTenPixelsOnATransparentTrack) {
    UiHarness ui(Light(true));
    ASSERT_TRUE(ui.ok());
    const auto draw = [] {
        UiHarness::InScene([] {
            ImGui::SetCursorScreenPos(ImVec2(100, 50));
            ImGui::BeginChild("news", ImVec2(200, 150));
            for (int i = 0; i < 40; ++i) ImGui::Text("satır %d", i);
            ImGui::EndChild();
        });
    };
    ui.Frame(draw);
    const Image shot = ui.Capture(draw);
    const ImVec4 grab = ImGui::GetStyle().Colors[ImGuiCol_ScrollbarGrab];
    const Image::Pixel grabColor{static_cast<std::uint8_t>(std::lround(grab.x * 255)),
                                 static_cast<std::uint8_t>(std::lround(grab.y * 255)),
                                 static_cast<std::uint8_t>(std::lround(grab.z * 255)), 255};
    // The bar lies in the child's right 10 columns, with nothing left of it but the text.
    EXPECT_EQ(shot.CountDifferent(200, 50, 290, 200, Backdrop()), 0);
    EXPECT_GT(shot.CountDifferent(290, 50, 300, 200, Backdrop()), 0);
    // The grab at the top in its colour; below it the track shows the backdrop.
    EXPECT_EQ(shot.CountDifferent(293, 58, 296, 80, grabColor, 2), 0);
    EXPECT_EQ(shot.CountDifferent(290, 120, 300, 200, Backdrop()), 0);
    // Rounded ends: the grab's first row is only partly covered.
    int top = 50;
    while (top < 200 && shot.CountDifferent(290, top, 300, top + 1, Backdrop()) == 0) ++top;
    EXPECT_GT(shot.CountDifferent(290, top, 300, top + 1, grabColor, 2), 8);
}

TEST(LauncherStyle, TooltipsKeepTheDefaultPopupLook) {
    UiHarness ui(Light(true));
    ASSERT_TRUE(ui.ok());
    const auto draw = [] { UiHarness::InScene([] { ImGui::SetTooltip("%s", "Destek paketi oluştur"); }); };
    ui.MoveMouse(ImVec2(100, 100));
    ui.Frame(draw);
    ui.Frame(draw);
    const Image shot = ui.Capture(draw);
    const UiItem* tooltip = FindUiItem(ImHashStr("##Tooltip_00"));
    ASSERT_NE(tooltip, nullptr);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
    const auto over = [&](float c, std::uint8_t under) {
        return static_cast<std::uint8_t>(std::lround(c * 255 * bg.w + under * (1 - bg.w)));
    };
    const Image::Pixel expected{over(bg.x, 200), over(bg.y, 200), over(bg.z, 200), 255};
    const int x = static_cast<int>(tooltip->rect.Min.x) + 3, y = static_cast<int>(tooltip->rect.Min.y) + 2;
    EXPECT_EQ(shot.CountDifferent(x, y, x + 1, y + 1, expected, 2), 0);
    EXPECT_LT(bg.x, 0.2f);  // the default dark style's popup background
    // Its border differs from the inside.
    EXPECT_EQ(shot.CountDifferent(static_cast<int>(tooltip->rect.Min.x), y, static_cast<int>(tooltip->rect.Min.x) + 1,
                                  y + 1, expected, 2),
              1);
}

}  // namespace
}  // namespace launcher::test
