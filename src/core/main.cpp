// The launcher's process entry: start-up checks, the core objects, the frame loop and the
// orderly shutdown. Every object is a local of main, built and torn down in one order.
#include <cstring>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include "core/log.h"
#include "core/main_window.h"
#include "core/paths.h"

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
        ActivateExistingWindow(kWindowTitle);
        return 0;
    }

    // 3. Log.
    log::Open(paths.launcherDir / L"launcher.log");

    // 4. Installing a staged launcher update and restarting belongs here; it comes with
    //    the self-replacement work.

    // 5. Command line.
    bool patchingEnabled = true;
    if (HasNoPatchArgument(argc, argv)) {
        log::Info("--no-patch: patch pipeline disabled, Play launches the local build as-is");
        patchingEnabled = false;
    }
    (void)patchingEnabled;  // read by the patch service's start-up once it exists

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

    // 10-17. Screen state, news, login probe, adapters, settings, patch service and the
    //        support-bundle service are built and started here as they come.

    // 18. Frame loop.
    RunFrameLoop(window);

    // 1-2. Stopping the patch, news and probe threads comes first here once they exist.
    // 3-6. User interface, window, video subsystem, log.
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    window.Destroy();
    SDL_Quit();
    log::Close();
    // 7. The service objects are destroyed here once they exist.
    // 8. The guard is released by HeldGuard; the paths go with main's frame.
    return 0;
}
