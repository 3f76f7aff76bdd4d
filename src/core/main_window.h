#pragma once

#include <cstddef>
#include <span>

#include <SDL3/SDL.h>

namespace launcher {

// The launcher's one borderless window, its renderer, and the areas that drag it. The
// hit-test callback reads this record, so it must stay at one address while the window
// exists.
struct MainWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool transparent = false;
    SDL_Rect dragArea{};
    SDL_Rect noDragRects[4]{};
    std::size_t noDragCount = 0;

    // The window is created hidden; Show brings it up once it has a frame to show.
    bool Create(const char* title, int width, int height);
    void SetSize(int width, int height);
    void Show();
    void Destroy();
    void SetNoDragRects(std::span<const SDL_Rect> rects);

    static SDL_HitTestResult SDLCALL HitTest(SDL_Window* window, const SDL_Point* point, void* data);
};

}  // namespace launcher
