#include "core/frame_shutdown.h"

#include "core/log.h"

namespace launcher {

void JoinPatchWorker(PatchService& patch, MainWindow& window) {
    if (!patch.idle.load()) {
        if (window.window != nullptr) SDL_HideWindow(window.window);
        log::Info("{}", kClosingDuringRunLine);
    }
    patch.Join();
}

}  // namespace launcher
