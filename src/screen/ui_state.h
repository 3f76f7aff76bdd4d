#pragma once

// The one record through which the frame loop and the main screen talk. main keeps it for
// the whole run, fills it every frame from what the services report and hands it to the
// screen, which draws from it and writes the player's requests back as flags. Used on the
// main thread only; it holds no locks and no references to services.
#include <cstdint>
#include <string>
#include <vector>

#include "core/display_modes.h"
#include "core/game_settings.h"
#include "screen/slides.h"

namespace launcher {

// One news line as the screen shows it.
struct NewsItemView {
    std::string title;
    std::string relativeTime;  // FormatRelativeTime of the item's date
    std::string link;          // may be empty
};

struct UiState {
    std::vector<NewsSlide> slides;   // set once at start-up
    std::vector<NewsItemView> news;  // replaced whole when the news service publishes
    bool newsFailed = false;         // the news fetch ended without a list: none is coming

    // Progress of the current update run, copied from the patch status every frame.
    float progress = 0.0f;  // 0..1
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;  // 0 = no byte figures to show
    double speed = 0.0;            // bytes per second
    double etaSeconds = 0.0;
    std::string statusText = "Hazır";
    std::string clientBuild;  // the manifest's build text
    bool patching = false;    // an update run is in progress

    // The slide show (the screen's own).
    std::int32_t currentSlide = 0;
    float slideTimer = 0.0f;  // seconds the current slide has been shown

    bool serverOnline = false;  // the login server answered the last probe

    // Requests of this frame: the screen clears them when it starts drawing and sets them
    // on clicks; main acts on them right after.
    bool playRequested = false;
    bool repairRequested = false;
    bool cancelRequested = false;
    bool supportRequested = false;  // never while supportBusy

    bool supportBusy = false;   // a support bundle is being built
    bool settingsOpen = false;  // the preset notice waits while the settings window is open

    // Requests that main clears once it has acted on them.
    bool saveRequested = false;
    bool defaultsRequested = false;  // reset to defaults, not saved

    bool showPresetNotice = false;  // raised by main at a first start, cleared by the notice's button
    // What main tells the player about settings.json (why it was not read, how the last
    // save went); the settings window and the graphics-API box show it while it is set.
    SettingsNotice settingsNotice;
    std::int32_t settingsTab = 0;   // 0..5, kept between openings

    // Graphics adapters: three parallel lists whose entry 0 is the automatic choice.
    std::vector<std::string> gpuNames;           // entry 0: "Otomatik (Varsayılan)"
    std::vector<std::string> gpuLuids;           // entry 0: ""
    std::vector<std::uint8_t> gpuSupportsD3D12;  // entry 0: 1 when any adapter has it
    std::int32_t selectedGpu = 0;                // 0 = automatic

    std::vector<DisplayMode> displayModes;
    // The settings being edited. settings.displayModeIndex is -1 or an index into
    // displayModes whose size settings.width and settings.height then hold.
    GameSettings settings;
};

}  // namespace launcher
