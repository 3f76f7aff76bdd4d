#pragma once

namespace launcher::ui {

// How many checks of the UI library have failed in this process (each one is logged).
int UiAssertionCount();

}  // namespace launcher::ui
