#include "core/main_window.h"

#include <algorithm>

#include "core/log.h"

namespace launcher {
namespace {

// Right and bottom edges are outside: with x = 10 and w = 5, 10 to 14 match and 15 does not.
bool Contains(const SDL_Rect& r, const SDL_Point& p) {
    // Widen before adding so a huge rectangle cannot overflow.
    return p.x >= r.x && static_cast<long long>(p.x) < static_cast<long long>(r.x) + r.w &&
           p.y >= r.y && static_cast<long long>(p.y) < static_cast<long long>(r.y) + r.h;
}

}  // namespace

bool MainWindow::Create(const char* title, int width, int height) {
    // Hidden until its first frame is presented (Show): the start-up loads for a while
    // after this, and may resize the window.
    const SDL_WindowFlags base = SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    window = SDL_CreateWindow(title, width, height, base | SDL_WINDOW_TRANSPARENT);
    transparent = window != nullptr;
    if (window == nullptr) {
        window = SDL_CreateWindow(title, width, height, base);
        if (window == nullptr) {
            log::Error("SDL_CreateWindow failed: {}", SDL_GetError());
            return false;
        }
        log::Warn("transparent window unsupported, using borderless opaque");
    }
    renderer = SDL_CreateRenderer(window, nullptr);
    if (renderer == nullptr) {
        log::Error("SDL_CreateRenderer failed: {}", SDL_GetError());
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    SDL_SetRenderVSync(renderer, 1);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetWindowHitTest(window, &MainWindow::HitTest, this);
    return true;
}

void MainWindow::SetSize(int width, int height) {
    if (window != nullptr) SDL_SetWindowSize(window, width, height);
}

void MainWindow::Show() {
    if (window != nullptr) SDL_ShowWindow(window);
}

void MainWindow::Destroy() {
    if (renderer != nullptr) {
        // The renderer goes before the window it draws into.
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
}

void MainWindow::SetNoDragRects(std::span<const SDL_Rect> rects) {
    // Rectangles past the fourth are dropped, which keeps the copy inside the array.
    noDragCount = std::min<std::size_t>(rects.size(), 4);
    std::copy_n(rects.begin(), noDragCount, noDragRects);
}

SDL_HitTestResult SDLCALL MainWindow::HitTest(SDL_Window*, const SDL_Point* point, void* data) {
    const auto* self = static_cast<const MainWindow*>(data);
    // An empty dragArea, the initial value, makes nothing draggable.
    if (!Contains(self->dragArea, *point)) return SDL_HITTEST_NORMAL;
    for (std::size_t i = 0; i < self->noDragCount; ++i)
        if (Contains(self->noDragRects[i], *point)) return SDL_HITTEST_NORMAL;
    return SDL_HITTEST_DRAGGABLE;
}

}  // namespace launcher
