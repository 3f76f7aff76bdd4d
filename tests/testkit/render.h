#pragma once

// A real 2D renderer for the screen's tests: SDL's video subsystem, a hidden window and
// its renderer, and a way to read back what a texture looks like.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace launcher::test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

class TestRenderer {
public:
    // driver: SDL's renderer name ("software", "opengl"), or null for SDL's choice.
    explicit TestRenderer(const char* driver = nullptr);
    ~TestRenderer();
    TestRenderer(const TestRenderer&) = delete;
    TestRenderer& operator=(const TestRenderer&) = delete;

    SDL_Renderer* get() const { return renderer_; }
    operator SDL_Renderer*() const { return renderer_; }

    // The texture drawn over the whole of a width x height target cleared to `under`,
    // read back as rows of RGBA bytes (empty when the renderer cannot).
    std::vector<std::uint8_t> Draw(SDL_Texture* texture, int width, int height, SDL_Color under = {0, 0, 0, 255});

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

// A fixture whose tests share one renderer: a window takes long to make and destroy
// under Wine.
class RendererTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    static TestRenderer& renderer();

private:
    static TestRenderer* shared_;
};

Rgba PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y);

// A rectangle of one colour in a picture; right and bottom edges exclusive.
struct ColourRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Rgba colour;
};

// Writes an 8-bit RGBA PNG of the size: the background, then the rectangles painted over
// it in order. Made on the host row by row, so that pictures far larger than the test's
// memory cost only their file (one colour deflates about a thousand to one).
bool WriteTestPng(const std::filesystem::path& file, int width, int height, Rgba background,
                  const std::vector<ColourRect>& rects = {});

// The mean colour of a width x height block of RGBA rows.
Rgba MeanColour(const std::vector<std::uint8_t>& rgba);

}  // namespace launcher::test
