// Plays the background video as fast as it decodes and reports what the frame loop pays:
// the opening, and per shown frame the upload plus the synchronous decode of the next.
//
//   bench_video.exe <mp4 file> [passes]
//   -> "open_ms=..." and "frames=... mean_ms=... p50_ms=... p99_ms=... max_ms=... rewind_ms=..."
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "core/text.h"
#include "screen/background_video.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The message goes to standard error, so standard output holds results alone; the returned 1
// becomes the exit code, while wrong usage gives 2.
int Fail(const char* why) {
    std::fprintf(stderr, "bench_video: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_video <mp4 file> [passes]\n");
        return 2;
    }
    // Text that is not a number reads as 0 and is raised to 1, so at least one pass runs; without
    // the argument there are three.
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::ifstream file(launcher::PathFromUtf8(argv[1]), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The stream's state is not checked on its own: a file that cannot be opened and an empty one
    // both end up here with no bytes.
    if (bytes.empty()) return Fail("cannot read the video file");
    if (!SDL_Init(SDL_INIT_VIDEO)) return Fail(SDL_GetError());
    SDL_Window* window = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, nullptr) : nullptr;
    // One check covers both failures, since the renderer stays null when there is no window.
    if (renderer == nullptr) return Fail(SDL_GetError());

    // Declared outside the block because the video is gone by the time it is returned. The block
    // ends the video's lifetime before the renderer and window it was opened with are destroyed.
    int result = 0;
    {
        launcher::BackgroundVideo video;
        auto start = std::chrono::steady_clock::now();
        if (!video.Open(renderer, bytes.data(), bytes.size())) return Fail("the video does not open");
        const double openMs = MsSince(start);

        std::vector<double> frames;
        double rewindMs = 0;
        while (video.loopOffset == 0 || frames.size() < 2) {  // one pass to learn its length
            // Moving the clock base back by the pending frame's time makes that frame due at once,
            // so Update shows it without waiting and the loop runs at decoding speed.
            video.clockBase = launcher::BackgroundVideo::Now() - video.pendingTime;
            start = std::chrono::steady_clock::now();
            if (!video.Update()) return Fail("a frame was not shown");
            frames.push_back(MsSince(start));
        }
        const std::size_t perPass = frames.size() + 1;  // the opening showed the first frame
        for (int pass = 1; pass < passes; ++pass) {
            for (std::size_t i = 0; i < perPass; ++i) {
                // Kept from before the update: a changed offset afterwards marks the frame whose
                // update went back to the start. The first pass is not examined, so with one pass
                // rewind_ms stays 0.
                const std::int64_t offset = video.loopOffset;
                video.clockBase = launcher::BackgroundVideo::Now() - video.pendingTime;
                start = std::chrono::steady_clock::now();
                if (!video.Update()) return Fail("a frame was not shown");
                frames.push_back(MsSince(start));
                if (video.loopOffset != offset) rewindMs = std::max(rewindMs, frames.back());
            }
        }
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double f : frames) sum += f;
        std::printf("size=%dx%d open_ms=%.1f\n", video.texture->w, video.texture->h, openMs);
        // The percentiles are plain indexes into the sorted times: with 200 frames, p50 is entry
        // 100 and p99 entry 198. Up to 100 frames, p99 is the last entry and equals the maximum.
        std::printf("frames=%zu mean_ms=%.2f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f rewind_ms=%.2f\n", frames.size(),
                    sum / double(frames.size()), sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100],
                    sorted.back(), rewindMs);
        result = video.hasFrame ? 0 : 1;
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}
