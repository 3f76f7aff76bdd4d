#pragma once

#include "core/main_window.h"
#include "screen/fonts.h"
#include "screen/launcher_textures.h"
#include "screen/ui_state.h"

namespace launcher::ui {

// Draws everything the player sees, once per frame between the UI's new frame and its
// render: the backdrop fallback, the slide area, the news panel, the bottom bar with the
// progress figures and the Play, file-check or cancel, settings and graphics-API
// controls, the top bar with the logo, the web links, the support, minimise and close
// buttons and the version text, then the settings window and the one-time preset notice.
//
// Clicks become request flags in state, which the frame loop acts on right after; the
// close button clears *running (may be null). While the settings window or the first-start
// notice is up, the screen below it takes no clicks ("Ayarlar" alone still does under the
// notice). Every frame it also tells the main window which part of it drags the window:
// the top band, less the links and buttons, or less only the panel while one is up. It
// leaves the UI's style, font and id stacks as it found them. The backdrop image or video
// itself is drawn by the frame loop beneath it.
void DrawMainScreen(UiState& state, const LauncherTextures& textures, const LauncherFonts& fonts, MainWindow& window,
                    bool* running);

// The size of the picture area of the slides in a window of this size: what the slides
// are loaded for (LoadSlides).
CoverArea SlideAreaFor(int windowWidth, int windowHeight);

}  // namespace launcher::ui
