#pragma once

#include <imgui.h>

#include "screen/fonts.h"
#include "screen/ui_state.h"

namespace launcher::ui {

// Where a panel lies: its top-left corner and its size.
struct PanelRect {
    ImVec2 min;
    ImVec2 size;
};

// Where the settings window lies on a display of the given size: centred, 660 x 640 at
// most and 24 pixels clear of every edge.
PanelRect SettingsWindowRect(ImVec2 display);

// The settings window: a centred panel over a dimmed screen with six tabs of form rows
// that edit state.settings (and the adapter choice) in place, and a footer whose "Kaydet"
// and "Varsayılan" raise saveRequested and defaultsRequested for the frame loop. Drawn by
// DrawMainScreen while state.settingsOpen is set; its close buttons clear that flag.
// The footer also shows state.settingsNotice above its buttons while it is set.
void DrawSettingsWindow(UiState& state, const LauncherFonts& fonts);

// The colour of a settings notice: gold for a warning about the file, red for a failed save.
ImU32 SettingsNoticeColor(const SettingsNotice& notice);

}  // namespace launcher::ui
