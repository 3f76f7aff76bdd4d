#pragma once

#include <imgui.h>

#include "screen/fonts.h"
#include "screen/ui_state.h"

namespace launcher::ui {

// The settings window: a centred panel over a dimmed screen with six tabs of form rows
// that edit state.settings (and the adapter choice) in place, and a footer whose "Kaydet"
// and "Varsayılan" raise saveRequested and defaultsRequested for the frame loop. Drawn by
// DrawMainScreen while state.settingsOpen is set; its close buttons clear that flag.
// The footer also shows state.settingsNotice above its buttons while it is set.
void DrawSettingsWindow(UiState& state, const LauncherFonts& fonts);

// The colour of a settings notice: gold for a warning about the file, red for a failed save.
ImU32 SettingsNoticeColor(const SettingsNotice& notice);

}  // namespace launcher::ui
