#pragma once

// The [Displays] text of the system report, made on the main thread from the window
// library's display queries before a bundle job starts (the job never calls the library).
#include <string>
#include <vector>

namespace launcher {

struct DisplayFacts {
    std::string name;  // "?" when the library has none
    bool primary = false;
    bool hasMode = false;  // the current mode could be read
    int width = 0, height = 0;
    float refreshRate = 0.0f;   // Hz
    float contentScale = 0.0f;  // 1.0 is 100 %
    int x = 0, y = 0;           // the display's position on the desktop
};

// Lines for the displays in the library's order; null (no list) gives "  unavailable\n".
std::string FormatDisplays(const std::vector<DisplayFacts>* displays);

// The displays as the window library sees them now. Main thread only, with the video
// subsystem running; never fails.
std::string DescribeDisplays();

}  // namespace launcher
