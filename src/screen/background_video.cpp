/*
 * Holds the parts of the background video that make no Media Foundation calls: the teardown entry
 * points, the clock, the shared failure path and the frame size check. Fail resets whatever a
 * half-finished Open has built.
 */
#include "screen/background_video.h"

#include "core/log.h"

namespace launcher {

BackgroundVideo::~BackgroundVideo() { Shutdown(); }

void BackgroundVideo::Shutdown() { Reset(); }

std::int64_t BackgroundVideo::Now() { return static_cast<std::int64_t>(SDL_GetTicksNS() / 100); }

bool BackgroundVideo::Fail(const char* step, long code) {
    log::Warn("background video disabled, {} failed: 0x{:08X}", step, static_cast<std::uint32_t>(code));
    Reset();
    return false;
}

bool Nv12FrameFits(std::uint64_t bufferBytes, std::int32_t pitch, std::int32_t frameHeight, std::int32_t width,
                   std::int32_t height) {
    if (width <= 0 || height <= 0 || pitch < width || frameHeight < height) return false;
    // Luma rows, then one chroma row per two texture rows; 32-bit factors cannot overflow.
    const std::uint64_t rows = static_cast<std::uint64_t>(frameHeight) + (static_cast<std::uint64_t>(height) + 1) / 2;
    // With pitch 1920, 1088 luma rows and height 1080, rows is 1088 + 540 = 1628, so 3125760 bytes
    // are needed.
    return bufferBytes >= static_cast<std::uint64_t>(pitch) * rows;
}

}  // namespace launcher
