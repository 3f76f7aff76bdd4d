// The launcher's process entry: start-up checks, the services, the frame loop and the
// orderly shutdown. Every object is a local of main, built and torn down in one order.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include "core/build_values.h"
#include "core/display_modes.h"
#include "core/frame_loop.h"
#include "core/frame_rules.h"
#include "core/frame_settings.h"
#include "core/frame_shutdown.h"
#include "core/game_settings.h"
#include "core/game_settings_store.h"
#include "core/gpus.h"
#include "core/graphics_preset.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/self_install.h"
#include "core/self_update.h"
#include "screen/fonts.h"
#include "screen/launcher_textures.h"
#include "screen/main_screen.h"
#include "screen/news_service.h"
#include "screen/server_probe.h"
#include "screen/slides.h"
#include "screen/style.h"
#include "screen/ui_state.h"
#include "support/support_service.h"
#include "update/patch_service.h"

namespace {

constexpr const char* kWindowTitle = "Game Launcher";
constexpr int kWindowWidth = 1180;
constexpr int kWindowHeight = 680;
constexpr std::uint16_t kLoginPort = 15100;

constexpr const char* kRefusalTitle = "Oyun başlatılamadı";
constexpr const char* kRefusalText =
    "Launcher, arşiv dosyasının (RAR/ZIP) içinden veya geçici bir klasörden çalıştırıldı. "
    "Buraya indirilen dosyalar Windows tarafından silinir.\n\n"
    "Arşive sağ tıklayıp tüm dosyaları kalıcı bir klasöre çıkarın (örnek: C:\\Oyunlar) ve oradan başlatın.";

// Releases the single-instance guard once, on whichever path leaves main.
struct HeldGuard {
    launcher::SingleInstanceGuard guard;
    bool held = true;
    void Release() {
        if (!held) return;
        guard.Release();
        held = false;
    }
    ~HeldGuard() { Release(); }
};

bool HasNoPatchArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-patch") == 0) return true;
    return false;
}

// Puts a staged launcher update in place and starts it instead of this process; true when
// this process is to exit. When the new image cannot be started this one goes on (the new
// image runs from the next start), unless another launcher took the guard while it was
// free: two launchers must never patch one folder, so this one then steps aside as a
// second start does.
bool InstallStagedLauncherAndRestart(const launcher::AppPaths& paths, HeldGuard& instance) {
    using namespace launcher;
    RemoveOldLauncherImage(paths.exePath);
    if (!InstallStagedLauncher(paths.exePath, StagedLauncherPath(paths.exePath))) return false;
    log::Info("staged launcher update installed, restarting");
    instance.Release();
    if (LaunchProcess(paths.exePath, paths.exeDir, "")) return true;
    instance.guard = SingleInstanceGuard::Acquire(paths.exeDir);
    instance.held = true;
    if (instance.guard.owned) return false;
    log::Warn("another launcher runs for this folder now; leaving it to that one");
    ActivateExistingWindow(kWindowTitle, paths.exeDir);
    return true;
}

// The window takes the background image's size when there is one.
launcher::BackdropSize LoadImages(launcher::LauncherTextures& textures, launcher::MainWindow& window,
                        const std::filesystem::path& skinDir) {
    textures.Load(window.renderer, skinDir);
    if (textures.background.handle == nullptr) return {};
    window.SetSize(textures.background.width, textures.background.height);
    return {textures.background.width, textures.background.height};
}

launcher::LauncherFonts CreateUiContext(const launcher::AppPaths& paths) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    launcher::ui::ApplyLauncherStyle();
    return launcher::LoadFonts(paths.fontsDir);
}

void FillAdapterLists(launcher::UiState& ui) {
    launcher::AdapterChoices choices = launcher::ListAdapterChoices(launcher::ListGpus());
    ui.gpuNames = std::move(choices.names);
    ui.gpuLuids = std::move(choices.luids);
    ui.gpuSupportsD3D12 = std::move(choices.supportsD3D12);
}

// A first start (no file at all; a file that exists but cannot be read is not absent)
// sizes the graphics options to the machine, shows the notice and writes the file at once,
// with the chosen display mode.
void LoadStartupSettings(launcher::UiState& ui, launcher::SettingsStore& store) {
    using namespace launcher;
    GameSettings settings = store.Load();
    const bool absent = store.WasAbsent();
    if (absent) {
        ApplyGraphicsPreset(settings, DetectGraphicsPresetTier());
        ui.showPresetNotice = true;
    }
    ShowLoadedSettings(ui, std::move(settings));
    ui.settingsNotice = store.notice();
    if (absent) SaveShownSettings(ui, store);
}

launcher::PatchConfig BuildPatchConfig(const launcher::AppPaths& paths, const launcher::GameSettings& settings) {
    using namespace launcher;
    PatchConfig config;
    config.dataRoot = paths.exeDir;
    config.stagingDir = paths.launcherDir / L"tmp";
    config.launcherExePath = paths.exePath;
    config.manifestUrl = RestoreBuildValue(BuildValue::ManifestUrl);
    config.publicKey = RestoreBuildValue(BuildValue::ManifestPublicKey);
    config.defaultExecutable = "Game.exe";
    config.downloadWorkers = 4;
    config.downloadRateLimit = static_cast<std::int64_t>(DownloadRateLimit(settings.downloadKbps));
    return config;
}

// Every texture goes while its renderer still exists.
void ReleaseTextures(launcher::LauncherTextures& textures, launcher::UiState& ui) {
    textures.video.Shutdown();
    ui.slides.clear();
    textures.logo = launcher::Texture{};
    textures.background = launcher::Texture{};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;

    // 1. Launch place.
    if (IsRunningFromArchiveOrTemp(ExeDirectory())) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kRefusalTitle, kRefusalText, nullptr);
        return 0;
    }

    // 2. Paths and single instance.
    const AppPaths paths;
    HeldGuard instance{SingleInstanceGuard::Acquire(paths.exeDir)};
    if (!instance.guard.owned) {
        ActivateExistingWindow(kWindowTitle, paths.exeDir);
        return 0;
    }

    // 3. Log.
    log::Open(paths.launcherDir / L"launcher.log");

    // 4. Self-replacement.
    if (InstallStagedLauncherAndRestart(paths, instance)) {
        log::Close();
        return 0;
    }

    // 5. Command line.
    bool noPatch = false;
    if (HasNoPatchArgument(argc, argv)) {
        log::Info("--no-patch: patch pipeline disabled, Play launches the local build as-is");
        noPatch = true;
    }
    const bool patchingEnabled = !noPatch;

    // 6. Video subsystem.
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        log::Error("SDL_Init failed: {}", SDL_GetError());
        log::Close();
        return 1;
    }

    // 7. Main window.
    MainWindow window;
    if (!window.Create(kWindowTitle, kWindowWidth, kWindowHeight)) {
        SDL_Quit();
        log::Close();
        return 1;
    }

    // 8. Images; the window takes the background's size.
    const std::filesystem::path skinDir = paths.launcherDir / L"skin";
    LauncherTextures textures;
    const BackdropSize backdrop = LoadImages(textures, window, skinDir);

    // 9. User interface, with the launcher's style and fonts before the back-ends.
    const LauncherFonts fonts = CreateUiContext(paths);
    ImGui_ImplSDL3_InitForSDLRenderer(window.window, window.renderer);
    ImGui_ImplSDLRenderer3_Init(window.renderer);

    // 10. Screen state.
    UiState ui;
    ui.slides = LoadSlides(window.renderer, skinDir / L"news", ui::SlideAreaFor(backdrop.width, backdrop.height));

    // 11. News feed.
    NewsService news;
    news.Start(RestoreBuildValue(BuildValue::NewsUrl), paths.launcherDir / L"news.json");

    // 12. Login-server probe.
    ServerProbe probe;
    probe.Start(RestoreBuildValue(BuildValue::LoginHost), RestoreBuildValue(BuildValue::LoginHostFallback),
                kLoginPort);

    // 13. Adapters and display modes.
    SettingsStore settingsStore(paths.exeDir / L"settings.json");
    FillAdapterLists(ui);
    ui.displayModes = ListDisplayModes();

    // 14-16. Settings, the chosen adapter and display mode, and the first start's save.
    LoadStartupSettings(ui, settingsStore);

    // 17. Patch service: the first update run begins at once.
    PatchService patch(BuildPatchConfig(paths, ui.settings));
    if (!noPatch) patch.Start(false);

    // 18. Support-bundle service and loop state; then the frame loop.
    SupportBundleService support;
    FrameContext frame{paths, settingsStore, window, textures, fonts, backdrop, ui, news, probe, patch, support,
                noPatch, patchingEnabled, {}, false, false, true};
    RunFrameLoop(frame);

    // 1. Stop and join the patch worker (a running update is cancelled, unless it is past
    //    its download stage, which then completes).
    JoinPatchWorker(patch, window);
    // 2. News feed, then the login-server probe.
    news.Stop();
    probe.Stop();
    // 3. User interface; then every texture, while the renderer still exists.
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    ReleaseTextures(textures, ui);
    // 4-6. Window and renderer, video subsystem, log.
    window.Destroy();
    SDL_Quit();
    log::Close();
    // 7. The services go with main's frame in reverse order (the support-bundle service
    //    waits for a bundle in progress); 8. the guard is released by HeldGuard.
    return 0;
}
