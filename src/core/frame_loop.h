#pragma once

// The frame loop of main: once per presented frame it hands the window's events to the UI,
// takes what the services have published, shows the message boxes, lets the main screen
// draw and acts on its requests, then draws the backdrop and the UI. Main thread only.
#include <filesystem>
#include <string>

#include "core/game_settings_store.h"
#include "core/main_window.h"
#include "core/paths.h"
#include "screen/fonts.h"
#include "screen/launcher_textures.h"
#include "screen/news_service.h"
#include "screen/server_probe.h"
#include "screen/ui_state.h"
#include "support/support_service.h"
#include "update/patch_service.h"

namespace launcher {

// The rectangle at the window's origin that the background fills: the background image's
// size, else the window's first size.
struct BackdropSize {
    int width = 1180;
    int height = 680;
};

// Everything the frame loop works with: the services and screen objects of main, and the
// loop's own state.
struct FrameContext {
    const AppPaths& paths;
    SettingsStore& settings;
    MainWindow& window;
    LauncherTextures& textures;
    const LauncherFonts& fonts;
    BackdropSize backdrop;
    UiState& ui;
    NewsService& news;
    ServerProbe& probe;
    PatchService& patch;
    SupportBundleService& support;
    bool noPatch = false;
    bool patchingEnabled = true;

    std::string statusOverride;
    bool supportPending = false;
    bool launcherNoticeShown = false;
    bool running = true;
};

// Shows the window (created hidden) with its first frame, then runs until running is
// cleared (a quit event, the screen's close button or a started game client); the
// iteration that clears it still finishes and presents. Each iteration ends with the wait
// that paces the loop where vertical sync does not (see frame_loop_pacing.h).
void RunFrameLoop(FrameContext& f);

}  // namespace launcher
