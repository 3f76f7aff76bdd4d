#include "core/frame_rules.h"

namespace launcher {

namespace {

std::int64_t SquaredDistance(const DisplayMode& mode, std::int32_t width, std::int32_t height) {
    const std::int64_t dw = static_cast<std::int64_t>(mode.width) - width;
    const std::int64_t dh = static_cast<std::int64_t>(mode.height) - height;
    return dw * dw + dh * dh;
}

}  // namespace

std::uint64_t DownloadRateLimit(std::int32_t downloadKbps) {
    return downloadKbps > 0 ? static_cast<std::uint64_t>(downloadKbps) * 1024u : 0u;
}

std::int32_t ChooseDisplayMode(const std::vector<DisplayMode>& modes, std::int32_t width, std::int32_t height) {
    if (modes.empty()) return -1;
    const auto count = static_cast<std::int32_t>(modes.size());
    if (width <= 0 || height <= 0) return count - 1;
    for (std::int32_t i = 0; i < count; ++i)
        if (modes[i].width == width && modes[i].height == height) return i;
    std::int32_t best = 0;
    std::int64_t bestDistance = SquaredDistance(modes[0], width, height);
    for (std::int32_t i = 1; i < count; ++i) {
        const std::int64_t distance = SquaredDistance(modes[i], width, height);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void ApplyDisplayModeChoice(GameSettings& settings, const std::vector<DisplayMode>& modes) {
    const std::int32_t index = ChooseDisplayMode(modes, settings.width, settings.height);
    if (index < 0) return;
    settings.displayModeIndex = index;
    settings.width = modes[static_cast<std::size_t>(index)].width;
    settings.height = modes[static_cast<std::size_t>(index)].height;
}

AdapterChoices ListAdapterChoices(const std::vector<GpuInfo>& gpus) {
    AdapterChoices choices{{kAutomaticGpuName}, {""}, {0}};
    for (const GpuInfo& gpu : gpus) {
        choices.names.push_back(gpu.name);
        choices.luids.push_back(gpu.luid);
        choices.supportsD3D12.push_back(gpu.supportsD3D12 ? 1 : 0);
        if (gpu.supportsD3D12) choices.supportsD3D12[0] = 1;
    }
    return choices;
}

std::int32_t ChooseGpu(const std::vector<std::string>& luids, std::string_view gpuLuid) {
    if (gpuLuid.empty() || luids.size() < 2) return 0;
    for (std::size_t i = 1; i < luids.size(); ++i)
        if (luids[i] == gpuLuid) return static_cast<std::int32_t>(i);
    return 0;
}

std::string ComputeStatusLine(const StatusLineInputs& in) {
    std::string text = in.noPatch ? std::string(kNoPatchStatusText) : std::string(in.patchText);
    if (!in.override.empty()) text = in.override;
    if (!in.patchBusy) {
        if (in.loginStatus == 2)
            text = kServerOfflineText;
        else if (in.loginStatus == 0)
            text = kServerCheckingText;
    }
    return text;
}

PlayAction DecidePlay(const PlayInputs& in) {
    if (!in.playRequested || !in.serverOnline || !in.patchIdle) return PlayAction::Nothing;
    if (in.noPatch || in.upToDate || (in.manifestUnavailable && in.gameInstalled)) return PlayAction::StartGame;
    return PlayAction::StartUpdate;
}

bool ShouldStartRepair(bool repairRequested, bool patchIdle, bool patchingEnabled) {
    return repairRequested && patchIdle && patchingEnabled;
}

bool ShouldPlaceLauncherNotice(bool noPatch, bool alreadyShown, bool patchIdle, bool launcherStaged) {
    return !noPatch && !alreadyShown && patchIdle && launcherStaged;
}

}  // namespace launcher
