#pragma once

namespace launcher::ui {

// Sets the UI library's global style for the launcher once, right after the UI context is
// created: frameless, transparent windows (the launcher draws its own chrome over the
// backdrop) and the few stock elements it still uses (combo lists, child regions with
// scroll bars, selectable rows, separators, text, tooltips). Values not set here keep the
// library's default dark style.
void ApplyLauncherStyle();

}  // namespace launcher::ui
