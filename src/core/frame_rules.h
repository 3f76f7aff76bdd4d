#pragma once

// The decisions of the frame loop that depend on nothing but their inputs: which display
// mode and adapter the loaded settings name, what the status line says, and what a Play
// click does. main gathers the inputs from the services and acts on the answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/display_modes.h"
#include "core/game_settings.h"
#include "core/gpus.h"

namespace launcher {

inline constexpr const char* kAutomaticGpuName = "Otomatik (Varsayılan)";
inline constexpr const char* kNoPatchStatusText = "Yama devre dışı (--no-patch)";
inline constexpr const char* kServerOfflineText = "Oyun sunucusu şu anda kapalı.";
inline constexpr const char* kServerCheckingText = "Sunucu durumu kontrol ediliyor...";
inline constexpr const char* kLauncherUpdatedText = "Launcher güncellendi, bir sonraki açılışta etkin olacak";
inline constexpr const char* kGameStartFailedText = "Oyun başlatılamadı: ";

// The patch service's download limit in bytes per second for the setting in KiB/s; 0 (and
// anything below) is unlimited.
std::uint64_t DownloadRateLimit(std::int32_t downloadKbps);

// The index of the mode for a width and height: the last mode when either is 0 or less,
// else the first exact match, else the nearest by squared distance (64-bit), the earlier
// mode winning a tie. -1 for an empty list.
std::int32_t ChooseDisplayMode(const std::vector<DisplayMode>& modes, std::int32_t width, std::int32_t height);

// Points the settings at the chosen mode and takes over its size; an empty list leaves the
// settings as they are.
void ApplyDisplayModeChoice(GameSettings& settings, const std::vector<DisplayMode>& modes);

// The three parallel adapter lists of the screen state.
struct AdapterChoices {
    std::vector<std::string> names;
    std::vector<std::string> luids;
    std::vector<std::uint8_t> supportsD3D12;  // 1 when a Direct3D 12 device can be made
};

// The automatic choice first (kAutomaticGpuName, no LUID, with Direct3D 12 when any
// adapter has it, so that a "dx12" choice on it shows no warning then), then every
// listed adapter in order.
AdapterChoices ListAdapterChoices(const std::vector<GpuInfo>& gpus);

// The adapter entry the settings name: the first entry from 1 up whose LUID text equals
// gpuLuid byte for byte; 0 (automatic) for an empty gpuLuid, a list of fewer than two
// entries or a LUID that no entry has. Entry 0 of luids is the automatic one.
std::int32_t ChooseGpu(const std::vector<std::string>& luids, std::string_view gpuLuid);

// What the status line is computed from, once per frame.
struct StatusLineInputs {
    bool noPatch = false;
    std::string_view patchText;  // the patch status's text
    std::string_view override;   // main's own message; empty when none
    std::uint8_t loginStatus = 0;  // 0 not yet known, 1 online, 2 offline
    bool patchBusy = false;      // an update run is in progress
};

// The status line: the patch text (or the no-patch text), replaced by a non-empty
// override, and while no run is in progress replaced again by the login server's state
// when that is not online.
std::string ComputeStatusLine(const StatusLineInputs& in);

enum class PlayAction { Nothing, StartGame, StartUpdate };

struct PlayInputs {
    bool playRequested = false;
    bool serverOnline = false;
    bool patchIdle = false;
    bool noPatch = false;
    bool upToDate = false;
    bool manifestUnavailable = false;
    bool gameInstalled = false;  // only consulted with manifestUnavailable
};

// What a Play click leads to: nothing unless the login server is online and no run is in
// progress; the game when patching is off, the last run brought the installation up to
// date, or the manifest was unavailable but the installation looks playable; otherwise a
// normal update run.
PlayAction DecidePlay(const PlayInputs& in);

// A repair run starts only on request, with no run in progress and patching enabled.
bool ShouldStartRepair(bool repairRequested, bool patchIdle, bool patchingEnabled);

// The launcher-updated notice goes on the status line once per run, when patching is on,
// no run is in progress and a new launcher has been staged.
bool ShouldPlaceLauncherNotice(bool noPatch, bool alreadyShown, bool patchIdle, bool launcherStaged);

}  // namespace launcher
