#pragma once

#include "screen/fonts.h"
#include "screen/ui_state.h"

namespace launcher::ui {

// The settings window: a centred panel over a dimmed screen with six tabs of form rows
// that edit state.settings (and the adapter choice) in place, and a footer whose "Kaydet"
// and "Varsayılan" raise saveRequested and defaultsRequested for the frame loop. Drawn by
// DrawMainScreen while state.settingsOpen is set; its close buttons clear that flag.
void DrawSettingsWindow(UiState& state, const LauncherFonts& fonts);

}  // namespace launcher::ui
