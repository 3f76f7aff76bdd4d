// The real frame loop on a real window under Wine and the virtual display, with the
// launcher's screen, fonts and services (patching off, nothing started): how its window
// comes up, and how often it runs while seen, minimised by a click on the screen's own
// button, hidden and restored. Frames are counted by a hook of the UI library at the
// beginning of each UI frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include "core/frame_loop.h"
#include "core/frame_loop_pacing.h"
#include "screen/fonts.h"
#include "screen/style.h"
#include "support/support_service.h"
#include "testkit/screen_scene.h"
#include "testkit/testkit.h"
#include "testkit/update_fixture.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// What the hook sees at the beginning of each UI frame (on the loop's thread).
struct FrameRecord {
    SDL_Window* window = nullptr;
    std::atomic<int> frames{0};
    bool firstBeganHidden = false;
    bool secondBeganHidden = true;
    ImVec2 firstLayout{};
    int firstWidth = 0;
    int firstHeight = 0;
};

void OnNewFrame(ImGuiContext*, ImGuiContextHook* hook) {
    auto& record = *static_cast<FrameRecord*>(hook->UserData);
    const int frame = record.frames.load();
    const bool hidden = (SDL_GetWindowFlags(record.window) & SDL_WINDOW_HIDDEN) != 0;
    if (frame == 0) {
        record.firstBeganHidden = hidden;
        record.firstLayout = ImGui::GetIO().DisplaySize;
        SDL_GetWindowSize(record.window, &record.firstWidth, &record.firstHeight);
    } else if (frame == 1) {
        record.secondBeganHidden = hidden;
    }
    record.frames.fetch_add(1);
}

// An X program on the display the tests run on.
HostRun X(std::vector<std::string> argv) {
    char display[256] = {};
    GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    argv.insert(argv.begin(), {"/usr/bin/env", std::string("DISPLAY=") + display});
    return RunHost(argv, 60);
}

// Frames the loop began during the span.
int FramesDuring(const FrameRecord& record, std::chrono::milliseconds span) {
    const int before = record.frames.load();
    SleepMs(static_cast<unsigned>(span.count()));
    return record.frames.load() - before;
}

// The launcher's main window with its UI context and back-ends, as main sets them up.
class FrameLoop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(window.Create("frame loop test", 1180, 680));
        createdHidden = (SDL_GetWindowFlags(window.window) & SDL_WINDOW_HIDDEN) != 0;
        // A background image of another size resizes the window before the first frame.
        window.SetSize(1300, 732);
        hwnd = static_cast<HWND>(
            SDL_GetPointerProperty(SDL_GetWindowProperties(window.window), SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr));
        ASSERT_NE(hwnd, nullptr);
        IMGUI_CHECKVERSION();
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ui::ApplyLauncherStyle();
        fonts = LoadSourceFonts();
        ASSERT_TRUE(ImGui_ImplSDL3_InitForSDLRenderer(window.window, window.renderer));
        ASSERT_TRUE(ImGui_ImplSDLRenderer3_Init(window.renderer));
        record.window = window.window;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePre;
        hook.Callback = &OnNewFrame;
        hook.UserData = &record;
        ImGui::AddContextHook(context, &hook);
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window.window));
        refresh = PacingRefreshRate(mode != nullptr ? mode->refresh_rate : 0.0f);
    }
    void TearDown() override {
        if (context != nullptr) {
            ImGui_ImplSDLRenderer3_Shutdown();
            ImGui_ImplSDL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        textures.video.Shutdown();
        window.Destroy();
        SDL_Quit();
    }

    // Runs the loop on this thread while the script runs on another; the script's end
    // (or failure) ends the loop with a quit event.
    void RunWhile(const std::function<void()>& script) {
        std::thread driver([&] {
            script();
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        });
        const AppPaths paths;
        InstallFolder install("frame-loop");
        PatchService patch(install.Config("http://127.0.0.1:9/manifest.json", ""));
        NewsService news;
        ServerProbe probe;
        SupportBundleService support;
        SettingsStore settings(install / L"settings.json");
        FrameContext frame{paths, settings, window, textures, fonts, BackdropSize{1300, 732}, state, news,
                           probe, patch, support, /*noPatch=*/true, /*patchingEnabled=*/false, {}, false, false, true};
        RunFrameLoop(frame);
        driver.join();
    }

    // Clicks a point of the window as a player does: the window raised above any other
    // test's, the pointer moved there, pressed and released.
    bool Click(int x, int y) const {
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        const auto xid = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window"));
        if (xid == 0) return false;
        const std::string id = std::to_string(xid);
        return X({"xdotool", "windowraise", id, "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                  "sleep", "0.05", "mousedown", "1", "sleep", "0.1", "mouseup", "1"})
                   .code == 0;
    }

    // Frames a second the loop may run at while seen: the refresh, + 10 %, and one frame
    // for the edges of the span.
    int MostFramesWhileSeen(std::chrono::milliseconds span) const {
        return static_cast<int>(std::ceil(refresh * 1.1 * static_cast<double>(span.count()) / 1000.0)) + 1;
    }

    MainWindow window;
    HWND hwnd = nullptr;
    bool createdHidden = false;
    ImGuiContext* context = nullptr;
    LauncherFonts fonts;
    LauncherTextures textures;
    UiState state;
    FrameRecord record;
    double refresh = kDefaultRefreshRate;
};

}  // namespace

TEST_F(FrameLoop, TheWindowShowsWithItsFirstFrameLaidOutAtItsSize) {
    bool shownAfterFirstFrames = false;
    RunWhile([&] { shownAfterFirstFrames = WaitFor([&] { return record.frames.load() >= 2; }, 60s); });
    ASSERT_TRUE(shownAfterFirstFrames);
    EXPECT_TRUE(createdHidden) << "the window stays hidden while the start-up loads";
    EXPECT_TRUE(record.firstBeganHidden) << "the first frame is drawn before the window shows";
    EXPECT_FALSE(record.secondBeganHidden) << "the window shows once the first frame is presented";
    EXPECT_EQ(record.firstWidth, 1300);
    EXPECT_EQ(record.firstHeight, 732);
    EXPECT_EQ(record.firstLayout.x, 1300.0f);
    EXPECT_EQ(record.firstLayout.y, 732.0f);
}

TEST_F(FrameLoop, PacedWhileSeenAndWaitingWhileMinimisedOrHidden) {
    // The minimise button of the top bar: 34 x 24 at (W - 84, 18).
    constexpr int kMinimiseX = 1300 - 84 + 17;
    constexpr int kMinimiseY = 18 + 12;
    constexpr auto kSpan = 2000ms;
    // While unseen: one frame per interval, and a few for the edges and stray events.
    const int mostUnseen = static_cast<int>(kSpan.count() * 1'000'000 / kUnseenFrameIntervalNs) + 4;

    int seen = -1, minimised = -1, restored = -1, hidden = -1, shownAgain = -1;
    bool running = false, iconic = false, backFromIcon = false;
    RunWhile([&] {
        running = WaitFor([&] { return record.frames.load() >= 3; }, 60s);
        if (!running) return;
        SleepMs(500);
        seen = FramesDuring(record, kSpan);
        for (int attempt = 0; attempt < 10 && !iconic; ++attempt) {
            Click(kMinimiseX, kMinimiseY);
            iconic = WaitFor([&] { return IsIconic(hwnd) != FALSE; }, 2s);
        }
        if (!iconic) return;
        SleepMs(500);
        minimised = FramesDuring(record, kSpan);
        // As a second launcher started from the same folder brings it back.
        ShowWindowAsync(hwnd, SW_RESTORE);
        backFromIcon = WaitFor([&] { return IsIconic(hwnd) == FALSE; }, 10s);
        restored = FramesDuring(record, kSpan);
        ShowWindowAsync(hwnd, SW_HIDE);
        WaitFor([&] { return IsWindowVisible(hwnd) == FALSE; }, 10s);
        SleepMs(500);
        hidden = FramesDuring(record, kSpan);
        ShowWindowAsync(hwnd, SW_SHOWNA);
        WaitFor([&] { return IsWindowVisible(hwnd) != FALSE; }, 10s);
        shownAgain = FramesDuring(record, kSpan);
    });
    ASSERT_TRUE(running) << "the loop did not start";
    EXPECT_LE(seen, MostFramesWhileSeen(kSpan)) << "at the display's refresh (" << refresh << " Hz) at most";
    EXPECT_GE(seen, 10);
    ASSERT_TRUE(iconic) << "the minimise button did not minimise the window";
    EXPECT_LE(minimised, mostUnseen) << "minimised, the loop waits for events";
    EXPECT_GE(minimised, 3) << "minimised, the frame's work still runs a few times a second";
    EXPECT_TRUE(backFromIcon);
    EXPECT_GE(restored, 10) << "restored, the loop draws again";
    EXPECT_LE(restored, MostFramesWhileSeen(kSpan));
    EXPECT_LE(hidden, mostUnseen) << "hidden, the loop waits for events";
    EXPECT_GE(hidden, 3);
    EXPECT_GE(shownAgain, 10);
}
