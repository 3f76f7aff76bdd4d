/*
 * Turns SDL's display list into the report's text in two steps: one function queries SDL and
 * copies each display's facts into plain structs, the other formats such structs without calling
 * SDL. A failed enumeration passes between them as a null pointer, which keeps it apart from a
 * list that is merely empty.
 */
#include "support/displays.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

namespace launcher {

std::string FormatDisplays(const std::vector<DisplayFacts>* displays) {
    if (displays == nullptr) return "  unavailable\n";
    std::string text;
    for (std::size_t k = 0; k < displays->size(); ++k) {
        const DisplayFacts& d = (*displays)[k];
        text += fmt::format("  #{} {}{}\n", k, d.name, d.primary ? " (primary)" : "");
        // Without a mode the size, rate and scale are still the struct's zeros, so such a display
        // gets its name line only.
        if (!d.hasMode) continue;
        // A scale of 1.5 prints as 150% and a rate of 59.94 as 60Hz.
        text += fmt::format("    {}x{} @ {:.0f}Hz, scale {:.0f}%, at ({}, {})\n", d.width, d.height, d.refreshRate,
                            d.contentScale * 100.0f, d.x, d.y);
    }
    return text;
}

std::string DescribeDisplays() {
    int count = 0;
    SDL_DisplayID* ids = SDL_GetDisplays(&count);
    if (ids == nullptr) return FormatDisplays(nullptr);
    const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
    std::vector<DisplayFacts> displays;
    for (int k = 0; k < count; ++k) {
        const SDL_DisplayID id = ids[k];
        DisplayFacts d;
        const char* name = SDL_GetDisplayName(id);
        d.name = name != nullptr ? name : "?";
        d.primary = id == primary;
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(id, &bounds);
        d.x = bounds.x;
        d.y = bounds.y;
        if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(id)) {
            d.hasMode = true;
            d.width = mode->w;
            d.height = mode->h;
            d.refreshRate = mode->refresh_rate;
            d.contentScale = SDL_GetDisplayContentScale(id);
        }
        displays.push_back(std::move(d));
    }
    // SDL hands the array over to the caller; the name and mode pointers stay SDL's and are not
    // freed.
    SDL_free(ids);
    return FormatDisplays(&displays);
}

}  // namespace launcher
