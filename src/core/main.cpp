// The launcher's process entry: start-up checks, the core objects, the frame loop and the
// orderly shutdown. Every object is a local of main, built and torn down in one order.
#include <cstring>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include "core/build_values.h"
#include "core/game_settings.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/self_install.h"
#include "core/self_update.h"
#include "update/patch_service.h"

namespace {

constexpr const char* kWindowTitle = "Game Launcher";
constexpr int kWindowWidth = 1180;
constexpr int kWindowHeight = 680;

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
// image runs from the next start).
bool InstallStagedLauncherAndRestart(const launcher::AppPaths& paths, HeldGuard& instance) {
    using namespace launcher;
    RemoveOldLauncherImage(paths.exePath);
    if (!InstallStagedLauncher(paths.exePath, StagedLauncherPath(paths.exePath))) return false;
    log::Info("staged launcher update installed, restarting");
    instance.Release();
    if (LaunchProcess(paths.exePath, paths.exeDir, "")) return true;
    instance.guard = SingleInstanceGuard::Acquire(paths.exeDir);
    instance.held = true;
    return false;
}

launcher::PatchConfig BuildPatchConfig(const launcher::AppPaths& paths) {
    using namespace launcher;
    PatchConfig config;
    config.dataRoot = paths.exeDir;
    config.stagingDir = paths.launcherDir / L"tmp";
    config.launcherExePath = paths.exePath;
    config.manifestUrl = RestoreBuildValue(BuildValue::ManifestUrl);
    config.publicKey = RestoreBuildValue(BuildValue::ManifestPublicKey);
    config.defaultExecutable = "Game.exe";
    config.downloadWorkers = 4;
    config.downloadRateLimit =
        static_cast<std::int64_t>(LoadSettings(paths.exeDir / L"settings.json").downloadKbps) * 1024;
    return config;
}

void CreateUiContext() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
}

void RunFrameLoop(launcher::MainWindow& window) {
    bool running = true;
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL3_ProcessEvent(&event);
            if (event.type == SDL_EVENT_QUIT) running = false;
        }
        // The per-frame work of the services (news, patch status, notices, support
        // requests) comes in here once those services exist.
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        // The main screen is drawn here once it exists.
        ImGui::Render();
        if (window.transparent)
            SDL_SetRenderDrawColor(window.renderer, 0, 0, 0, 0);
        else
            SDL_SetRenderDrawColor(window.renderer, 12, 14, 20, 255);
        SDL_RenderClear(window.renderer);
        // The background image or video frame is drawn here once the screen exists.
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), window.renderer);
        SDL_RenderPresent(window.renderer);
    }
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
    bool patchingEnabled = true;
    if (HasNoPatchArgument(argc, argv)) {
        log::Info("--no-patch: patch pipeline disabled, Play launches the local build as-is");
        patchingEnabled = false;
    }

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

    // 8. Textures and the background video are loaded here once the screen exists.

    // 9. User interface (the launcher's style and fonts go between context and back-ends).
    CreateUiContext();
    ImGui_ImplSDL3_InitForSDLRenderer(window.window, window.renderer);
    ImGui_ImplSDLRenderer3_Init(window.renderer);

    // 10-16. Screen state, news, login probe, adapters and settings are built and started
    //        here as they come.

    // 17. Patch service: the first update run begins at once.
    PatchService patch(BuildPatchConfig(paths));
    if (patchingEnabled) patch.Start(false);

    // 18. The support-bundle service comes here once it exists; then the frame loop.
    RunFrameLoop(window);

    // 1. Stop and join the patch worker (a running update is cancelled, unless it is past
    //    its download stage, which then completes).
    patch.Join();
    // 2. Stopping the news and probe threads comes here once they exist.
    // 3-6. User interface, window, video subsystem, log.
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    window.Destroy();
    SDL_Quit();
    log::Close();
    // 7. The patch service goes with main's frame, after the log; the other service
    //    objects join it there as they come.
    // 8. The guard is released by HeldGuard; the paths go with main's frame.
    return 0;
}
