/*
 * Draws textures off screen and reads the pixels back as plain RGBA bytes, which PixelAt and
 * MeanColour then sample. A test suite shares one hidden window and renderer, made before its
 * first test and deleted after its last. WriteTestPng makes input pictures with a Python script on
 * the host, apart from the code that draws them.
 */
#include "testkit/render.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/testkit.h"

namespace launcher::test {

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
    // Construction can stop at any step, hence the tests. The renderer goes before the window it
    // draws to.
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
}

// Answers width * height * 4 bytes, rows from the top without padding, or an empty vector when the
// target or the read-back fails.
std::vector<std::uint8_t> TestRenderer::Draw(SDL_Texture* texture, int width, int height, SDL_Color under) {
    std::vector<std::uint8_t> out;
    SDL_Texture* target =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (target == nullptr) return out;
    SDL_SetRenderTarget(renderer_, target);
    // The clear colour lies beneath the texture, so its translucent parts show a blend with it.
    SDL_SetRenderDrawColor(renderer_, under.r, under.g, under.b, under.a);
    SDL_RenderClear(renderer_);
    SDL_RenderTexture(renderer_, texture, nullptr, nullptr);
    // Reads the current render target, so it must come before the target is reset below.
    if (SDL_Surface* shot = SDL_RenderReadPixels(renderer_, nullptr)) {
        if (SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ABGR8888)) {
            out.resize(static_cast<std::size_t>(width) * height * 4);
            // Copied row by row because a surface's pitch may exceed width * 4, while out is
            // packed tightly.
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

// Set only between the suite's set-up and tear-down; renderer() dereferences it unchecked.
TestRenderer* RendererTest::shared_ = nullptr;

void RendererTest::SetUpTestSuite() { shared_ = new TestRenderer; }

void RendererTest::TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
}

TestRenderer& RendererTest::renderer() { return *shared_; }

Rgba PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    // With width 64, the pixel x = 2, y = 1 starts at (64 + 2) * 4 = 264. The caller keeps x and y
    // inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

Rgba MeanColour(const std::vector<std::uint8_t>& rgba) {
    long long sum[4] = {};
    // The index modulo 4 picks the channel. The division below drops fractions: 255 and 0 average
    // to 127.
    for (std::size_t i = 0; i < rgba.size(); ++i) sum[i % 4] += rgba[i];
    const long long n = static_cast<long long>(rgba.size() / 4);
    if (n == 0) return {};
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n),
            static_cast<int>(sum[3] / n)};
}

// Rectangles are half-open, so x0 = 0, x1 = 8 covers columns 0 to 7, and later ones paint over
// earlier ones. They must end within the width, as a slice past the row's end would lengthen the
// row. Each row starts with a zero byte, PNG's mark for an unfiltered row.
bool WriteTestPng(const std::filesystem::path& file, int width, int height, Rgba background,
                  const std::vector<ColourRect>& rects) {
    // Rows are cached by the rectangles they cross: a picture of a few bands makes few rows.
    static const char* const kScript = R"(
import struct, sys, zlib
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def colour(text): return bytes(int(v) for v in text.split(","))
background = colour(sys.argv[4])
rects = [(int(a), int(b), int(c), int(d), colour(e)) for a, b, c, d, e in (r.split(":") for r in sys.argv[5:])]
def row(y):
    line = bytearray(background * width)
    for x0, y0, x1, y1, c in rects:
        if y0 <= y < y1 and x0 < x1:
            line[x0 * 4:x1 * 4] = c * (x1 - x0)
    return b"\0" + bytes(line)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
pack, rows, body = zlib.compressobj(9), {}, []
for y in range(height):
    key = tuple(i for i, r in enumerate(rects) if r[1] <= y < r[3])
    if key not in rows:
        rows[key] = row(y)
    body.append(pack.compress(rows[key]))
body.append(pack.flush())
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", b"".join(body)))
    f.write(chunk(b"IEND", b""))
)";
    const auto text = [](const Rgba& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
    };
    // Under -c Python's sys.argv[0] is "-c" itself, so the file is argv[1] and the rectangles
    // start at argv[5], each as "0:0:8:4:255,0,0,255".
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kScript, UnixPath(file), std::to_string(width),
                                     std::to_string(height), text(background)};
    for (const ColourRect& r : rects)
        argv.push_back(std::to_string(r.x0) + ":" + std::to_string(r.y0) + ":" + std::to_string(r.x1) + ":" +
                       std::to_string(r.y1) + ":" + text(r.colour));
    const HostRun run = RunHost(argv);
    EXPECT_EQ(run.code, 0) << run.err;
    return run.code == 0;
}

}  // namespace launcher::test
