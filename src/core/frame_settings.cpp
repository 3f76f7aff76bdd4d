#include "core/frame_settings.h"

#include <utility>

#include "core/frame_rules.h"

namespace launcher {

void ShowLoadedSettings(UiState& ui, GameSettings settings) {
    ui.settings = std::move(settings);
    ui.selectedGpu = ChooseGpu(ui.gpuLuids, ui.settings.gpuLuid);
    ApplyDisplayModeChoice(ui.settings, ui.displayModes);
}

void SaveShownSettings(UiState& ui, SettingsStore& store) {
    GameSettings settings = ui.settings;
    if (store.Save(settings) == SettingsSaveOutcome::Reloaded) ShowLoadedSettings(ui, std::move(settings));
    ui.settingsNotice = store.notice();
}

}  // namespace launcher
