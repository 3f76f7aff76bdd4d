#pragma once

// The first shutdown step of main, kept apart so that it can be run against a real window
// and patch service.
#include "core/main_window.h"
#include "update/patch_service.h"

namespace launcher {

inline constexpr const char* kClosingDuringRunLine = "closing: the launcher ends once the update run has ended";

// Stops and joins the patch worker. A run past its download stage is not cancelled and may
// take minutes, so while a run is in progress the window is hidden first (the close looks
// done at once) and one line says why the process stays.
void JoinPatchWorker(PatchService& patch, MainWindow& window);

}  // namespace launcher
