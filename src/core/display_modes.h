#pragma once

// The game window sizes offered in the settings window.
#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string label;  // "1920 x 1080"
};

// The sizes the current display supports, each once, none below 800 x 600, sorted by
// width then height; common sizes when the display reports none that large.
std::vector<DisplayMode> ListDisplayModes();

// Appends the size unless it is below 800 x 600 or already listed.
void AddDisplayMode(std::vector<DisplayMode>& modes, std::int32_t width, std::int32_t height);

// The last steps of the listing, over the sizes the display reported: the common sizes
// when none was usable, then sorting.
void FinishDisplayModes(std::vector<DisplayMode>& modes);

}  // namespace launcher
