/*
 * Draws textures into an off-screen target and reads them back as tightly packed RGBA bytes, so
 * tests can check colours. TestRenderer owns the SDL start-up, the window and the renderer, and
 * RendererTest keeps one instance for a whole suite. Tests pass the bytes from Draw to PixelAt or
 * MeanColour.
 */
#include "testkit/render.h"

#include <gtest/gtest.h>

namespace launcher::test {

// A step that fails records a test failure and leaves the later handles null, which the destructor
// allows for.
TestRenderer::TestRenderer(const char* driver) {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
        return;
    }
    window_ = SDL_CreateWindow("test", 64, 64, SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
        return;
    }
    renderer_ = SDL_CreateRenderer(window_, driver);
    if (renderer_ == nullptr) ADD_FAILURE() << "SDL_CreateRenderer: " << SDL_GetError();
}

TestRenderer::~TestRenderer() {
    // The renderer goes before the window it draws to, and SDL_Quit comes last because it shuts
    // down the subsystem both depend on.
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
}

std::vector<std::uint8_t> TestRenderer::Draw(SDL_Texture* texture, int width, int height, SDL_Color under) {
    std::vector<std::uint8_t> out;
    SDL_Texture* target =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (target == nullptr) return out;
    SDL_SetRenderTarget(renderer_, target);
    SDL_SetRenderDrawColor(renderer_, under.r, under.g, under.b, under.a);
    SDL_RenderClear(renderer_);
    SDL_RenderTexture(renderer_, texture, nullptr, nullptr);
    if (SDL_Surface* shot = SDL_RenderReadPixels(renderer_, nullptr)) {
        if (SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ABGR8888)) {
            out.resize(static_cast<std::size_t>(width) * height * 4);
            // Rows are copied one at a time because the surface's pitch may exceed width * 4,
            // while the result has no padding.
            for (int y = 0; y < height; ++y)
                SDL_memcpy(&out[static_cast<std::size_t>(y) * width * 4],
                           static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch,
                           static_cast<std::size_t>(width) * 4);
            SDL_DestroySurface(rgba);
        }
        SDL_DestroySurface(shot);
    }
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_DestroyTexture(target);
    return out;
}

TestRenderer* RendererTest::shared_ = nullptr;

void RendererTest::SetUpTestSuite() { shared_ = new TestRenderer; }

void RendererTest::TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
}

TestRenderer& RendererTest::renderer() { return *shared_; }

Rgba PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    // Four bytes per pixel and no gaps between rows: with width 4, the pixel at x 1, y 2 starts at
    // (2 * 4 + 1) * 4 = 36. The coordinates must lie inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

Rgba MeanColour(const std::vector<std::uint8_t>& rgba) {
    long long sum[4] = {};
    // The byte's index modulo 4 picks its channel. The means below drop their fractions, and input
    // without a whole pixel gives all zeros.
    for (std::size_t i = 0; i < rgba.size(); ++i) sum[i % 4] += rgba[i];
    const long long n = static_cast<long long>(rgba.size() / 4);
    if (n == 0) return {};
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n),
            static_cast<int>(sum[3] / n)};
}

}  // namespace launcher::test
