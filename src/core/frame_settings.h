#pragma once

// The settings steps of main, at start-up and in the frame loop, kept apart so that they
// can be run against real files without a window or services.
#include "core/game_settings.h"
#include "core/game_settings_store.h"
#include "screen/ui_state.h"

namespace launcher {

// Puts loaded settings in the screen state with the adapter and display mode they name.
void ShowLoadedSettings(UiState& ui, GameSettings settings);

// Saves the screen state's settings; a save that found other settings in the file shows
// those instead. Either way the screen state takes what the player is to be told.
void SaveShownSettings(UiState& ui, SettingsStore& store);

}  // namespace launcher
