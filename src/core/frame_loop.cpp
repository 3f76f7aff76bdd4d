#include "core/frame_loop.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include "core/frame_loop_pacing.h"
#include "core/frame_rules.h"
#include "core/frame_settings.h"
#include "core/game_settings.h"
#include "core/graphics_preset.h"
#include "core/launch_token.h"
#include "core/process.h"
#include "core/text.h"
#include "screen/format.h"
#include "screen/main_screen.h"
#include "support/displays.h"
#include "support/report_files.h"

namespace launcher {

namespace {

constexpr const char* kLauncherVersion = "1.0.0";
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

void ShowBox(const FrameContext& f, SDL_MessageBoxFlags flags, const char* title, const std::string& text) {
    SDL_ShowSimpleMessageBox(flags, title, text.c_str(), f.window.window);
}

void TakeNews(FrameContext& f) {
    f.ui.newsFailed = f.news.FetchFailed();
    std::vector<NewsItem> items;
    if (!f.news.TakeItems(items)) return;
    f.ui.news.clear();
    f.ui.news.reserve(items.size());
    for (NewsItem& item : items)
        f.ui.news.push_back({std::move(item.title), FormatRelativeTime(item.date), std::move(item.link)});
}

void ShowPatchNotice(const FrameContext& f) {
    const std::string notice = f.patch.TakeNotice();
    if (!notice.empty()) ShowBox(f, SDL_MESSAGEBOX_WARNING, kPatchNoticeTitle, notice);
}

void ShowSupportResult(const FrameContext& f) {
    SupportBundleResult result;
    if (!f.support.TakeResult(result)) return;
    if (!result.error.empty()) {
        ShowBox(f, SDL_MESSAGEBOX_ERROR, kSupportFailedTitle, result.error);
        return;
    }
    RevealInExplorer(result.zipPath);
    ShowBox(f, SDL_MESSAGEBOX_INFORMATION, kSupportTitle,
            kSupportWrittenText + PathToUtf8(result.zipPath) + kSupportWrittenTail);
}

// True only when the box was shown and the player chose "Evet".
bool AskSupportConsent(const FrameContext& f) {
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

void HandleSupportConsent(FrameContext& f) {
    if (!f.supportPending || f.support.busy.load()) return;
    if (!AskSupportConsent(f)) return;
    SupportBundleRequest request;
    request.installRoot = f.paths.exeDir;
    request.launcherVersion = kLauncherVersion;
    request.clientBuild = f.ui.clientBuild;
    request.displaysText = DescribeDisplays();
    f.support.Start(std::move(request), f.paths.launcherDir);
}

void BeginUiFrame() {
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
}

void CopyStatus(FrameContext& f) {
    const PatchStatus status = f.patch.GetStatus();
    f.ui.patching = status.busy;
    f.ui.progress = status.progress;
    f.ui.bytesDone = status.bytesDone;
    f.ui.bytesTotal = status.bytesTotal;
    f.ui.speed = status.speed;
    f.ui.etaSeconds = status.etaSeconds;
    f.ui.clientBuild = status.build;

    const auto login = static_cast<std::uint8_t>(f.probe.status.load());
    f.ui.statusText = ComputeStatusLine({f.noPatch, status.text, f.statusOverride, login, status.busy});
    f.ui.serverOnline = login == static_cast<std::uint8_t>(ServerStatus::Online);
    f.ui.supportBusy = f.support.busy.load();
}

// Defaults and the machine's preset, keeping the chosen resolution; not saved.
void ResetSettings(FrameContext& f) {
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
void SaveRequestedSettings(FrameContext& f) {
    f.ui.saveRequested = false;
    const auto index = static_cast<std::size_t>(f.ui.selectedGpu);
    const bool listed = f.ui.selectedGpu > 0 && index < f.ui.gpuLuids.size() && index < f.ui.gpuNames.size();
    f.ui.settings.gpuLuid = listed ? f.ui.gpuLuids[index] : std::string();
    f.ui.settings.gpuName = listed ? f.ui.gpuNames[index] : std::string(kAutomaticGpuName);
    SaveShownSettings(f.ui, f.settings);
    f.patch.rateLimit.exchange(DownloadRateLimit(f.ui.settings.downloadKbps));
}

// Starts the game client with a fresh launch token; the launcher then ends.
void StartGame(FrameContext& f) {
    const std::string name = f.patch.GetExecutable();
    const std::string token = MakeLaunchToken();
    if (!token.empty() && LaunchProcess(f.paths.exeDir / PathFromUtf8(name), f.paths.exeDir, "--token=" + token)) {
        f.running = false;
        return;
    }
    f.statusOverride = kGameStartFailedText + name;
}

void HandlePlay(FrameContext& f) {
    const bool manifestUnavailable = f.patch.manifestUnavailable.load();
    PlayInputs in;
    in.playRequested = f.ui.playRequested;
    in.serverOnline = f.ui.serverOnline;
    in.patchIdle = f.patch.idle.load();
    in.noPatch = f.noPatch;
    in.upToDate = f.patch.upToDate.load();
    in.manifestUnavailable = manifestUnavailable;
    // The file-system look is taken only when it can decide anything.
    in.gameInstalled = in.playRequested && manifestUnavailable && f.patch.IsGameInstalled();
    switch (DecidePlay(in)) {
        case PlayAction::StartGame:
            StartGame(f);
            break;
        case PlayAction::StartUpdate:
            f.statusOverride.clear();
            f.patch.Start(false);
            break;
        case PlayAction::Nothing:
            break;
    }
}

// The screen's requests, in their order.
void ActOnRequests(FrameContext& f) {
    if (f.ui.defaultsRequested) ResetSettings(f);
    if (f.ui.saveRequested) SaveRequestedSettings(f);
    if (f.ui.cancelRequested) f.patch.RequestStop();
    f.supportPending = f.ui.supportRequested;
    if (ShouldPlaceLauncherNotice(f.noPatch, f.launcherNoticeShown, f.patch.idle.load(),
                                  f.patch.launcherUpdateStaged.load())) {
        f.statusOverride = kLauncherUpdatedText;
        f.launcherNoticeShown = true;
    }
    HandlePlay(f);
    if (ShouldStartRepair(f.ui.repairRequested, f.patch.idle.load(), f.patchingEnabled)) {
        f.statusOverride.clear();
        f.patch.Start(true);
    }
}

// The video frame when there is one, else the background image; with neither only the
// clear colour stays under the UI.
void DrawBackdrop(FrameContext& f) {
    f.textures.video.Update();
    SDL_Texture* texture = f.textures.video.hasFrame ? f.textures.video.texture : f.textures.background.handle;
    if (texture == nullptr) return;
    const SDL_FRect area{0.0f, 0.0f, static_cast<float>(f.backdrop.width), static_cast<float>(f.backdrop.height)};
    SDL_RenderTexture(f.window.renderer, texture, nullptr, &area);
}

void DrawAndPresent(FrameContext& f) {
    if (f.window.transparent)
        SDL_SetRenderDrawColor(f.window.renderer, 0, 0, 0, 0);
    else
        SDL_SetRenderDrawColor(f.window.renderer, 12, 14, 20, 255);
    SDL_RenderClear(f.window.renderer);
    DrawBackdrop(f);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), f.window.renderer);
    SDL_RenderPresent(f.window.renderer);
}

// Nobody sees a minimised or hidden window: its frames are finished but not drawn, which
// under a software renderer is nearly the whole cost of a frame (the video waits too, and
// goes on from its pending frame when the window comes back).
void Render(FrameContext& f) {
    ImGui::Render();
    if (!WindowUnseen(SDL_GetWindowFlags(f.window.window))) DrawAndPresent(f);
}

// The window was created hidden so that the player never sees it without a whole frame:
// neither black while the start-up loads nor drawn at the size it had before it took the
// background's (a renderer may draw the first frame after a resize at the old size). The
// first frame is drawn and presented hidden; then the window shows and the frame is
// presented again, before any box of the first iteration can come up over it.
void ShowWithFirstFrame(FrameContext& f) {
    BeginUiFrame();
    CopyStatus(f);
    ui::DrawMainScreen(f.ui, f.textures, f.fonts, f.window, &f.running);
    ImGui::Render();
    DrawAndPresent(f);
    f.window.Show();
    DrawAndPresent(f);
}

// Where vertical sync did not hold the frame to the display, the rest of the refresh is
// waited out; while the window cannot be seen, the loop sleeps until an event arrives or
// the next frame of its few a second is due. An event that ends the wait stays queued for
// the next frame's first step.
void WaitForNextFrame(const FrameContext& f, std::uint64_t frameBegan) {
    SDL_Window* window = f.window.window;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
    const FrameWait wait = DecideFrameWait(static_cast<std::int64_t>(SDL_GetTicksNS() - frameBegan),
                                           PacingRefreshRate(mode != nullptr ? mode->refresh_rate : 0.0f),
                                           WindowUnseen(SDL_GetWindowFlags(window)));
    switch (wait.kind) {
        case FrameWait::Kind::Delay:
            SDL_DelayNS(static_cast<Uint64>(wait.ns));
            break;
        case FrameWait::Kind::Events:
            SDL_WaitEventTimeout(nullptr, static_cast<Sint32>((wait.ns + 999'999) / 1'000'000));
            break;
        case FrameWait::Kind::None:
            break;
    }
}

void PollEvents(FrameContext& f) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL3_ProcessEvent(&event);
        if (event.type == SDL_EVENT_QUIT) f.running = false;
    }
}

}  // namespace

void RunFrameLoop(FrameContext& f) {
    ShowWithFirstFrame(f);
    while (f.running) {
        const std::uint64_t frameBegan = SDL_GetTicksNS();
        PollEvents(f);
        TakeNews(f);
        ShowPatchNotice(f);
        ShowSupportResult(f);
        HandleSupportConsent(f);
        BeginUiFrame();
        CopyStatus(f);
        ui::DrawMainScreen(f.ui, f.textures, f.fonts, f.window, &f.running);
        ActOnRequests(f);
        Render(f);
        if (f.running) WaitForNextFrame(f, frameBegan);
    }
}

}  // namespace launcher
