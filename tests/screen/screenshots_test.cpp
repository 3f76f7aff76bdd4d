// Pictures of what the player sees, with the launcher's own artwork: the main screen during
// an update (news, slides, progress) and each tab of the settings window. They go to the
// build's screens folder, and to docs/screens when LAUNCHER_UPDATE_SCREENS is set
// (scripts/screenshots.sh). SDL's software renderer gives the same pixels everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "screen/main_screen.h"
#include "screen/slides.h"
#include "testkit/screen_scene.h"
#include "testkit/testkit.h"

namespace launcher {
namespace {

using test::Image;

// The window takes the background image's size.
constexpr int kWidth = 1300;
constexpr int kHeight = 732;

void KeepScreenshot(const Image& image, const std::wstring& name) {
    EXPECT_TRUE(test::SavePng(image, test::BuildDir() / L"screens" / name));
    const char* update = std::getenv("LAUNCHER_UPDATE_SCREENS");
    if (update != nullptr && *update != '\0') {
        EXPECT_TRUE(test::SavePng(image, test::SourceDir() / L"docs" / L"screens" / name));
    }
}

class Screenshots : public testing::Test {
protected:
    static test::UiHarness::Options Options(LauncherFonts& fonts) {
        test::UiHarness::Options options = test::ScreenOptions(fonts, kWidth, kHeight);
        options.renderer = "software";
        return options;
    }

    void SetUp() override {
        ASSERT_TRUE(ui.ok());
        ASSERT_NE(fonts.regular, nullptr);
        ASSERT_NE(fonts.bold, nullptr);
        const std::filesystem::path resources = test::SourceDir() / L"resources";
        ASSERT_TRUE(LoadTextureFromFile(textures.background, ui.renderer(), resources / L"background.png"));
        ASSERT_TRUE(LoadTextureFromFile(textures.logo, ui.renderer(), resources / L"logo.png"));
        state.slides = LoadSlides(ui.renderer(), resources / L"skin" / L"news", ui::SlideAreaFor(kWidth, kHeight));
        ASSERT_FALSE(state.slides.empty());

        state.news = {
            {"Yeni sezon başladı: Kül Vadisi açıldı", "12 dakika önce", "https://example.com/haber/1"},
            {"Bakım çalışması: Perşembe 04:00 - 07:00", "3 saat önce", "https://example.com/haber/2"},
            {"Güz etkinliği ödülleri dağıtıldı", "1 gün önce", "https://example.com/haber/3"},
            {"Loncalar arası turnuva kayıtları", "4 gün önce", "https://example.com/haber/4"},
            {"Yama notları 1.4.2", "05.03.2024", "https://example.com/haber/5"},
        };
        state.serverOnline = true;
        state.patching = true;
        state.progress = 0.62f;
        state.bytesDone = 912680550;
        state.bytesTotal = 1472051200;
        state.speed = 6.4 * 1048576;
        state.etaSeconds = 83;
        state.statusText = "Dosyalar indiriliyor (118/204)";
        state.clientBuild = "sample 1.0";
        state.gpuNames = {"Otomatik (Varsayılan)", "Wine Adapter"};
        state.gpuLuids = {"", "0000000000001111"};
        state.gpuSupportsD3D12 = {1, 1};
        state.displayModes = {{1280, 720, "1280 x 720"}, {1600, 900, "1600 x 900"}, {1920, 1080, "1920 x 1080"}};
        state.settings.displayModeIndex = 2;
        state.settings.width = 1920;
        state.settings.height = 1080;
        ui.SetFrameTime(0.25f);
    }

    // The frame loop draws the background under the UI; here the UI's background list does.
    std::function<void()> Draw() {
        return [this] {
            ImGui::GetBackgroundDrawList()->AddImage(
                ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<std::uintptr_t>(textures.background.handle))),
                ImVec2(0.0f, 0.0f), ImVec2(static_cast<float>(kWidth), static_cast<float>(kHeight)));
            ui::DrawMainScreen(state, textures, fonts, window, &running);
        };
    }
    Image Shot() {
        ui.Frame(Draw());  // fonts and lists settle
        ui.Frame(Draw());
        const Image image = ui.Capture(Draw());
        // Artwork and chrome fill the picture: hardly any pixel keeps the clear colour.
        EXPECT_LT(test::CountNear(image, test::Box{0, 0, kWidth, kHeight}, {24, 20, 18, 255}, 0), kWidth * kHeight / 50);
        return image;
    }

    LauncherFonts fonts;
    test::UiHarness ui{Options(fonts)};
    UiState state;
    LauncherTextures textures;
    MainWindow window;
    bool running = true;
    test::LinkRecorder browser;  // no browser, whatever is clicked
};

TEST_F(Screenshots, MainScreenDuringAnUpdate) {
    ui.MoveMouse(ImVec2(kWidth - 196.0f, 128.0f + 44.0f + 22.0f));  // over the second news row
    KeepScreenshot(Shot(), L"main.png");
}

TEST_F(Screenshots, MainScreenWithThePresetNotice) {
    state.patching = false;
    state.progress = 1.0f;
    state.bytesTotal = 0;
    state.statusText = "Oyun güncel";
    state.showPresetNotice = true;
    ui.MoveMouse(ImVec2(kWidth - 124.0f, kHeight - 52.0f));  // over Play
    KeepScreenshot(Shot(), L"main_notice.png");
}

TEST_F(Screenshots, EachSettingsTab) {
    const wchar_t* names[] = {L"settings_screen.png",   L"settings_graphics.png", L"settings_effects.png",
                              L"settings_sound.png",    L"settings_advanced.png", L"settings_game.png"};
    state.settingsOpen = true;
    state.settings.postprocessEnable = true;
    state.settings.fsr = 5;
    state.settings.musicEnable = false;
    ui.MoveMouse(ImVec2(8.0f, kHeight * 0.5f));
    for (int tab = 0; tab < 6; ++tab) {
        state.settingsTab = tab;
        KeepScreenshot(Shot(), names[tab]);
    }
}

}  // namespace
}  // namespace launcher
