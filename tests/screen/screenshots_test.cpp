// Pictures of what the player sees, with the launcher's own artwork: the main screen during
// an update (news, slides, progress), up to date with the first-start notice, and each tab
// of the settings window. The update's figures and texts are the patch service's own: it
// runs against a release served on 127.0.0.1 until it reaches the state shown. The pictures
// go to the build's screens folder, and to docs/screens when LAUNCHER_UPDATE_SCREENS is set
// (scripts/screenshots.sh). SDL's software renderer gives the same pixels everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/frame_rules.h"
#include "core/text.h"
#include "screen/main_screen.h"
#include "screen/slides.h"
#include "testkit/screen_scene.h"
#include "testkit/testkit.h"
#include "testkit/update_fixture.h"
#include "update/patch_service.h"

namespace launcher {
namespace {

using test::Image;

// The window takes the background image's size.
constexpr int kWidth = 1300;
constexpr int kHeight = 732;

// The release of the pictures: forty packs of 500 KiB each, which do not compress.
constexpr int kPacks = 40;
constexpr std::uint64_t kPackBytes = 512000;
// The download shown has fetched this many of them; the server answers no more.
constexpr int kPacksServed = 25;
constexpr const char* kBuild = "sample 1.0";

test::ReleaseFiles Packs() {
    test::ReleaseFiles files;
    for (int i = 0; i < kPacks; ++i)
        files[fmt::format("assets/base/pack_{:02}.pak", i)] = test::NoiseBytes(kPackBytes, static_cast<unsigned>(i));
    return files;
}

// What the patch service publishes in the two states the pictures show; empty when a state
// was not reached (the reason is in the test's failures).
struct ReachedStates {
    std::optional<PatchStatus> downloading;
    std::optional<PatchStatus> upToDate;
};

// A first run into an empty folder, on one download worker (which fetches the objects in
// the manifest's order), stopped while the server holds back the next object. Its speed
// estimate reads a clock that moves one second per object finished: the figures of a
// server that hands out an object a second, the same in every run.
std::optional<PatchStatus> ReachDownloading(const test::Release& release, const Manifest& manifest,
                                            test::FaultServer& objects) {
    nlohmann::json rules = nlohmann::json::object();
    for (std::size_t i = 0; i < manifest.assets.size(); ++i) {
        const std::string& path = manifest.assets[i].path;
        if (i < static_cast<std::size_t>(kPacksServed))
            rules["/objects/" + path] = {{"file", test::UnixPath(release.ServedFolder() / L"objects" / PathFromUtf8(path))}};
        else
            rules["/objects/" + path] = {{"stall_before_headers", true}};
    }
    EXPECT_TRUE(objects.SetRules(rules));
    test::InstallFolder install("shots-download");
    PatchConfig config = install.Config(release.ManifestUrl(), release.key().publicKey);
    config.downloadWorkers = 1;
    PatchService service(config);
    std::int64_t clock = 0;
    PatchTestHooks hooks;
    hooks.speedClock = [&clock] { return clock += 1000000000; };
    service.SetTestHooks(hooks);
    service.Start(false);
    const auto reached = [&] {
        const PatchStatus status = service.GetStatus();
        return status.state == PatchState::Downloading && status.fileIndex == kPacksServed;
    };
    const bool downloading = test::WaitFor(reached, std::chrono::seconds(120));
    const PatchStatus status = service.GetStatus();
    service.Join();
    EXPECT_TRUE(downloading) << install.Log();
    if (!downloading) return std::nullopt;
    EXPECT_EQ(status.bytesDone, kPacksServed * kPackBytes);
    EXPECT_EQ(status.bytesTotal, kPacks * kPackBytes);
    return status;
}

// A first start in a folder that already holds the release: the run finds nothing to do.
std::optional<PatchStatus> ReachUpToDate(const test::Release& release) {
    test::InstallFolder install("shots-current");
    for (const auto& [path, bytes] : Packs()) {
        const std::filesystem::path file = install / PathFromUtf8(path);
        std::filesystem::create_directories(file.parent_path());
        test::WriteFile(file, bytes);
    }
    PatchService service(install.Config(release.ManifestUrl(), release.key().publicKey));
    const PatchStatus status = test::RunToEnd(service);
    EXPECT_EQ(status.state, PatchState::UpToDate) << install.Log();
    if (status.state != PatchState::UpToDate) return std::nullopt;
    return status;
}

// Reached once for the program's tests.
const ReachedStates& Reached() {
    static const ReachedStates states = [] {
        ReachedStates reached;
        test::Release release;
        test::FaultServer objects;
        EXPECT_TRUE(release.started());
        EXPECT_TRUE(objects.started());
        if (!release.started() || !objects.started()) return reached;
        test::PublishOptions options;
        options.build = kBuild;
        const Manifest manifest = release.Publish(Packs(), options, objects.Url("/objects"));
        EXPECT_EQ(manifest.assets.size(), static_cast<std::size_t>(kPacks)) << release.PublishError();
        if (manifest.assets.size() != static_cast<std::size_t>(kPacks)) return reached;
        reached.downloading = ReachDownloading(release, manifest, objects);
        reached.upToDate = ReachUpToDate(release);
        return reached;
    }();
    return states;
}

// The patch status in the screen state, as the frame loop puts it there, with the login
// server online.
void ShowStatus(UiState& state, const PatchStatus& status) {
    state.patching = status.busy;
    state.progress = status.progress;
    state.bytesDone = status.bytesDone;
    state.bytesTotal = status.bytesTotal;
    state.speed = status.speed;
    state.etaSeconds = status.etaSeconds;
    state.clientBuild = status.build;
    state.serverOnline = true;
    state.statusText = ComputeStatusLine({false, status.text, {}, 1, status.busy});
}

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
    ASSERT_TRUE(Reached().downloading.has_value());
    ShowStatus(state, *Reached().downloading);
    ui.MoveMouse(ImVec2(kWidth - 196.0f, 128.0f + 44.0f + 22.0f));  // over the second news row
    KeepScreenshot(Shot(), L"main.png");
}

TEST_F(Screenshots, MainScreenWithThePresetNotice) {
    ASSERT_TRUE(Reached().upToDate.has_value());
    ShowStatus(state, *Reached().upToDate);
    state.showPresetNotice = true;
    ui.MoveMouse(ImVec2(kWidth - 124.0f, kHeight - 52.0f));  // over Play
    KeepScreenshot(Shot(), L"main_notice.png");
}

TEST_F(Screenshots, EachSettingsTab) {
    const wchar_t* names[] = {L"settings_screen.png",   L"settings_graphics.png", L"settings_effects.png",
                              L"settings_sound.png",    L"settings_advanced.png", L"settings_game.png"};
    ASSERT_TRUE(Reached().downloading.has_value());
    ShowStatus(state, *Reached().downloading);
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
