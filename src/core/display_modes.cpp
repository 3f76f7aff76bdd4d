/*
 * Builds the size list one entry at a time: AddDisplayMode filters and labels each size as it
 * arrives, and FinishDisplayModes, called after the last one, fills a list left empty and sorts
 * it.
 */
#include "core/display_modes.h"

#include <algorithm>

#include <fmt/format.h>

namespace launcher {
namespace {

struct Size {
    std::int32_t width;
    std::int32_t height;
};

constexpr Size kFallbackSizes[] = {
    {1024, 768}, {1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160},
};

}  // namespace

void AddDisplayMode(std::vector<DisplayMode>& modes, std::int32_t width, std::int32_t height) {
    if (width < 800 || height < 600) return;
    const bool listed = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return m.width == width && m.height == height;
    });
    if (listed) return;
    modes.push_back({width, height, fmt::format("{} x {}", width, height)});
}

void FinishDisplayModes(std::vector<DisplayMode>& modes) {
    if (modes.empty()) {
        // Going through AddDisplayMode gives these entries the same labels as reported sizes; even
        // the smallest, 1024 x 768, passes its minimum.
        for (const Size& size : kFallbackSizes) AddDisplayMode(modes, size.width, size.height);
    }
    std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
}

}  // namespace launcher
