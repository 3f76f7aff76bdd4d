// The launcher's process entry: start-up checks, the services, the frame loop and the
// orderly shutdown. Every object is a local of main, built and torn down in one order.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include "core/build_values.h"
#include "core/display_modes.h"
#include "core/frame_rules.h"
#include "core/frame_shutdown.h"
#include "core/game_settings.h"
#include "core/gpus.h"
#include "core/graphics_preset.h"
#include "core/launch_token.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/self_install.h"
#include "core/self_update.h"
#include "core/text.h"
#include "screen/fonts.h"
#include "screen/format.h"
#include "screen/launcher_textures.h"
#include "screen/main_screen.h"
#include "screen/news_service.h"
#include "screen/server_probe.h"
#include "screen/slides.h"
#include "screen/style.h"
#include "screen/ui_state.h"
#include "support/displays.h"
#include "support/report_files.h"
#include "support/support_service.h"
#include "update/patch_service.h"

namespace {

constexpr const char* kWindowTitle = "Game Launcher";
constexpr int kWindowWidth = 1180;
constexpr int kWindowHeight = 680;
constexpr std::uint16_t kLoginPort = 15100;
constexpr const char* kLauncherVersion = "1.0.0";

constexpr const char* kRefusalTitle = "Oyun başlatılamadı";
constexpr const char* kRefusalText =
    "Launcher, arşiv dosyasının (RAR/ZIP) içinden veya geçici bir klasörden çalıştırıldı. "
    "Buraya indirilen dosyalar Windows tarafından silinir.\n\n"
    "Arşive sağ tıklayıp tüm dosyaları kalıcı bir klasöre çıkarın (örnek: C:\\Oyunlar) ve oradan başlatın.";

constexpr const char* kPatchNoticeTitle = "Güncelleme yapılamadı";
constexpr const char* kSupportFailedTitle = "Destek paketi oluşturulamadı";
constexpr const char* kSupportTitle = "Destek Paketi";
constexpr const char* kSupportWrittenText = "Destek paketi oluşturuldu:\n";
constexpr const char* kSupportWrittenTail = "\n\nBu dosyayı destek ekibine gönderin.";
constexpr const char* kSupportConsentText =
    "Sistem bilgileri ve oyunun son log kayıtları toplanacaktır. Oluşan zip dosyasını sizden talep eden "
    "yetkili GM destek ekibine iletin.\n\nBilgilerin toplanmasına izin veriyor musun?";
constexpr int kConsentYes = 1;
constexpr int kConsentNo = 0;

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

struct BackdropSize {
    int width = kWindowWidth;
    int height = kWindowHeight;
};

// The window takes the background image's size when there is one.
BackdropSize LoadImages(launcher::LauncherTextures& textures, launcher::MainWindow& window,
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

// Entry 0 of the three lists is the automatic choice, which has Direct3D 12 when any
// adapter has it.
void FillAdapterLists(launcher::UiState& ui) {
    ui.gpuNames = {launcher::kAutomaticGpuName};
    ui.gpuLuids = {""};
    ui.gpuSupportsD3D12 = {0};
    for (const launcher::GpuInfo& gpu : launcher::ListGpus()) {
        ui.gpuNames.push_back(gpu.name);
        ui.gpuLuids.push_back(gpu.luid);
        ui.gpuSupportsD3D12.push_back(gpu.supportsD3D12 ? 1 : 0);
        if (gpu.supportsD3D12) ui.gpuSupportsD3D12[0] = 1;
    }
}

// Only a file whose status cannot be read counts as absent.
bool SettingsFileAbsent(const std::filesystem::path& settingsPath) {
    std::error_code ec;
    static_cast<void>(std::filesystem::status(settingsPath, ec));
    return static_cast<bool>(ec);
}

// A first start sizes the graphics options to the machine, shows the notice and writes
// the file at once, with the chosen display mode.
void LoadStartupSettings(launcher::UiState& ui, const std::filesystem::path& settingsPath) {
    using namespace launcher;
    const bool absent = SettingsFileAbsent(settingsPath);
    ui.settings = LoadSettings(settingsPath);
    if (absent) {
        ApplyGraphicsPreset(ui.settings, DetectGraphicsPresetTier());
        ui.showPresetNotice = true;
    }
    ui.selectedGpu = ChooseGpu(ui.gpuLuids, ui.settings.gpuLuid);
    ApplyDisplayModeChoice(ui.settings, ui.displayModes);
    if (absent) SaveSettings(settingsPath, ui.settings);
}

std::uint64_t RateLimitBytes(std::int32_t downloadKbps) {
    return downloadKbps > 0 ? static_cast<std::uint64_t>(downloadKbps) * 1024u : 0u;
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
    config.downloadRateLimit = static_cast<std::int64_t>(RateLimitBytes(settings.downloadKbps));
    return config;
}

// Everything the frame loop works with: the services and screen objects of main, and the
// loop's own state.
struct Frame {
    const launcher::AppPaths& paths;
    const std::filesystem::path& settingsPath;
    launcher::MainWindow& window;
    launcher::LauncherTextures& textures;
    const launcher::LauncherFonts& fonts;
    BackdropSize backdrop;
    launcher::UiState& ui;
    launcher::NewsService& news;
    launcher::ServerProbe& probe;
    launcher::PatchService& patch;
    launcher::SupportBundleService& support;
    bool noPatch = false;
    bool patchingEnabled = true;

    std::string statusOverride;
    bool supportPending = false;
    bool launcherNoticeShown = false;
    bool running = true;
};

void ShowBox(const Frame& f, SDL_MessageBoxFlags flags, const char* title, const std::string& text) {
    SDL_ShowSimpleMessageBox(flags, title, text.c_str(), f.window.window);
}

void TakeNews(Frame& f) {
    std::vector<launcher::NewsItem> items;
    if (!f.news.TakeItems(items)) return;
    f.ui.news.clear();
    f.ui.news.reserve(items.size());
    for (launcher::NewsItem& item : items)
        f.ui.news.push_back({std::move(item.title), launcher::FormatRelativeTime(item.date), std::move(item.link)});
}

void ShowPatchNotice(const Frame& f) {
    const std::string notice = f.patch.TakeNotice();
    if (!notice.empty()) ShowBox(f, SDL_MESSAGEBOX_WARNING, kPatchNoticeTitle, notice);
}

void ShowSupportResult(const Frame& f) {
    launcher::SupportBundleResult result;
    if (!f.support.TakeResult(result)) return;
    if (!result.error.empty()) {
        ShowBox(f, SDL_MESSAGEBOX_ERROR, kSupportFailedTitle, result.error);
        return;
    }
    launcher::RevealInExplorer(result.zipPath);
    ShowBox(f, SDL_MESSAGEBOX_INFORMATION, kSupportTitle,
            kSupportWrittenText + launcher::PathToUtf8(result.zipPath) + kSupportWrittenTail);
}

// True only when the box was shown and the player chose "Evet".
bool AskSupportConsent(const Frame& f) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kConsentYes, "Evet"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kConsentNo, "Hayır"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = f.window.window;
    box.title = kSupportTitle;
    box.message = kSupportConsentText;
    box.numbuttons = 2;
    box.buttons = buttons;
    box.colorScheme = nullptr;
    int chosen = -1;
    return SDL_ShowMessageBox(&box, &chosen) && chosen == kConsentYes;
}

void HandleSupportConsent(Frame& f) {
    if (!f.supportPending || f.support.busy.load()) return;
    if (!AskSupportConsent(f)) return;
    launcher::SupportBundleRequest request;
    request.installRoot = f.paths.exeDir;
    request.launcherVersion = kLauncherVersion;
    request.clientBuild = f.ui.clientBuild;
    request.displaysText = launcher::DescribeDisplays();
    f.support.Start(std::move(request), f.paths.launcherDir);
}

void BeginUiFrame() {
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
}

void CopyStatus(Frame& f) {
    const launcher::PatchStatus status = f.patch.GetStatus();
    f.ui.patching = status.busy;
    f.ui.progress = status.progress;
    f.ui.bytesDone = status.bytesDone;
    f.ui.bytesTotal = status.bytesTotal;
    f.ui.speed = status.speed;
    f.ui.etaSeconds = status.etaSeconds;
    f.ui.clientBuild = status.build;

    const auto login = static_cast<std::uint8_t>(f.probe.status.load());
    f.ui.statusText = launcher::ComputeStatusLine({f.noPatch, status.text, f.statusOverride, login, status.busy});
    f.ui.serverOnline = login == static_cast<std::uint8_t>(launcher::ServerStatus::Online);
    f.ui.supportBusy = f.support.busy.load();
}

// Defaults and the machine's preset, keeping the chosen resolution; not saved.
void ResetSettings(Frame& f) {
    using namespace launcher;
    f.ui.defaultsRequested = false;
    const std::int32_t width = f.ui.settings.width;
    const std::int32_t height = f.ui.settings.height;
    f.ui.settings = GameSettings{};
    ApplyGraphicsPreset(f.ui.settings, DetectGraphicsPresetTier());
    f.ui.settings.width = width;
    f.ui.settings.height = height;
    f.ui.selectedGpu = 0;
    ApplyDisplayModeChoice(f.ui.settings, f.ui.displayModes);
}

// The adapter goes in by its LUID and name; entry 0 (or an index the lists do not hold)
// is the automatic choice.
void SaveRequestedSettings(Frame& f) {
    f.ui.saveRequested = false;
    const auto index = static_cast<std::size_t>(f.ui.selectedGpu);
    const bool listed = f.ui.selectedGpu > 0 && index < f.ui.gpuLuids.size() && index < f.ui.gpuNames.size();
    f.ui.settings.gpuLuid = listed ? f.ui.gpuLuids[index] : std::string();
    f.ui.settings.gpuName = listed ? f.ui.gpuNames[index] : std::string(launcher::kAutomaticGpuName);
    launcher::SaveSettings(f.settingsPath, f.ui.settings);
    f.patch.rateLimit.exchange(RateLimitBytes(f.ui.settings.downloadKbps));
}

// Starts the game client with a fresh launch token; the launcher then ends.
void StartGame(Frame& f) {
    const std::string name = f.patch.GetExecutable();
    const std::string token = launcher::MakeLaunchToken();
    if (!token.empty() &&
        launcher::LaunchProcess(f.paths.exeDir / launcher::PathFromUtf8(name), f.paths.exeDir, "--token=" + token)) {
        f.running = false;
        return;
    }
    f.statusOverride = launcher::kGameStartFailedText + name;
}

void HandlePlay(Frame& f) {
    const bool manifestUnavailable = f.patch.manifestUnavailable.load();
    launcher::PlayInputs in;
    in.playRequested = f.ui.playRequested;
    in.serverOnline = f.ui.serverOnline;
    in.patchIdle = f.patch.idle.load();
    in.noPatch = f.noPatch;
    in.upToDate = f.patch.upToDate.load();
    in.manifestUnavailable = manifestUnavailable;
    // The file-system look is taken only when it can decide anything.
    in.gameInstalled = in.playRequested && manifestUnavailable && f.patch.IsGameInstalled();
    switch (launcher::DecidePlay(in)) {
        case launcher::PlayAction::StartGame:
            StartGame(f);
            break;
        case launcher::PlayAction::StartUpdate:
            f.statusOverride.clear();
            f.patch.Start(false);
            break;
        case launcher::PlayAction::Nothing:
            break;
    }
}

// The screen's requests, in their order.
void ActOnRequests(Frame& f) {
    if (f.ui.defaultsRequested) ResetSettings(f);
    if (f.ui.saveRequested) SaveRequestedSettings(f);
    if (f.ui.cancelRequested) f.patch.RequestStop();
    f.supportPending = f.ui.supportRequested;
    if (launcher::ShouldPlaceLauncherNotice(f.noPatch, f.launcherNoticeShown, f.patch.idle.load(),
                                            f.patch.launcherUpdateStaged.load())) {
        f.statusOverride = launcher::kLauncherUpdatedText;
        f.launcherNoticeShown = true;
    }
    HandlePlay(f);
    if (launcher::ShouldStartRepair(f.ui.repairRequested, f.patch.idle.load(), f.patchingEnabled)) {
        f.statusOverride.clear();
        f.patch.Start(true);
    }
}

// The video frame when there is one, else the background image; with neither only the
// clear colour stays under the UI.
void DrawBackdrop(Frame& f) {
    f.textures.video.Update();
    SDL_Texture* texture = f.textures.video.hasFrame ? f.textures.video.texture : f.textures.background.handle;
    if (texture == nullptr) return;
    const SDL_FRect area{0.0f, 0.0f, static_cast<float>(f.backdrop.width), static_cast<float>(f.backdrop.height)};
    SDL_RenderTexture(f.window.renderer, texture, nullptr, &area);
}

void Render(Frame& f) {
    ImGui::Render();
    if (f.window.transparent)
        SDL_SetRenderDrawColor(f.window.renderer, 0, 0, 0, 0);
    else
        SDL_SetRenderDrawColor(f.window.renderer, 12, 14, 20, 255);
    SDL_RenderClear(f.window.renderer);
    DrawBackdrop(f);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), f.window.renderer);
    SDL_RenderPresent(f.window.renderer);
}

void PollEvents(Frame& f) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL3_ProcessEvent(&event);
        if (event.type == SDL_EVENT_QUIT) f.running = false;
    }
}

void RunFrameLoop(Frame& f) {
    while (f.running) {
        PollEvents(f);
        TakeNews(f);
        ShowPatchNotice(f);
        ShowSupportResult(f);
        HandleSupportConsent(f);
        BeginUiFrame();
        CopyStatus(f);
        launcher::ui::DrawMainScreen(f.ui, f.textures, f.fonts, f.window, &f.running);
        ActOnRequests(f);
        Render(f);
    }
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
    ui.slides = LoadSlides(window.renderer, skinDir / L"news");

    // 11. News feed.
    NewsService news;
    news.Start(RestoreBuildValue(BuildValue::NewsUrl), paths.launcherDir / L"news.json");

    // 12. Login-server probe.
    ServerProbe probe;
    probe.Start(RestoreBuildValue(BuildValue::LoginHost), RestoreBuildValue(BuildValue::LoginHostFallback),
                kLoginPort);

    // 13. Adapters and display modes.
    const std::filesystem::path settingsPath = paths.exeDir / L"settings.json";
    FillAdapterLists(ui);
    ui.displayModes = ListDisplayModes();

    // 14-16. Settings, the chosen adapter and display mode, and the first start's save.
    LoadStartupSettings(ui, settingsPath);

    // 17. Patch service: the first update run begins at once.
    PatchService patch(BuildPatchConfig(paths, ui.settings));
    if (!noPatch) patch.Start(false);

    // 18. Support-bundle service and loop state; then the frame loop.
    SupportBundleService support;
    Frame frame{paths, settingsPath, window, textures, fonts, backdrop, ui, news, probe, patch, support,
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
