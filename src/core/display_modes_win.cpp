#include <windows.h>

#include "core/display_modes.h"

namespace launcher {

std::vector<DisplayMode> ListDisplayModes() {
    std::vector<DisplayMode> modes;
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    // Every mode of the current display; refresh rates and colour depths repeat sizes.
    for (DWORD index = 0; EnumDisplaySettingsW(nullptr, index, &mode); ++index) {
        AddDisplayMode(modes, static_cast<std::int32_t>(mode.dmPelsWidth), static_cast<std::int32_t>(mode.dmPelsHeight));
        mode.dmSize = sizeof(mode);
    }
    FinishDisplayModes(modes);
    return modes;
}

}  // namespace launcher
