#include "core/frame_loop_pacing.h"

#include <cmath>

namespace launcher {

namespace {

constexpr double kLowestPlausibleRefresh = 24.0;
// A frame this much shorter than one refresh, or less, is taken as held by vertical sync.
constexpr std::int64_t kVsyncToleranceDivisor = 16;

}  // namespace

double PacingRefreshRate(float reportedHz) {
    const double hz = reportedHz;
    return std::isfinite(hz) && hz >= kLowestPlausibleRefresh ? hz : kDefaultRefreshRate;
}

bool WindowUnseen(SDL_WindowFlags flags) {
    return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN | SDL_WINDOW_OCCLUDED)) != 0;
}

FrameWait DecideFrameWait(std::int64_t frameElapsedNs, double refreshHz, bool windowUnseen) {
    const std::int64_t elapsed = frameElapsedNs > 0 ? frameElapsedNs : 0;
    if (windowUnseen) {
        if (elapsed >= kUnseenFrameIntervalNs) return {};
        return {FrameWait::Kind::Events, kUnseenFrameIntervalNs - elapsed};
    }
    const double hz = refreshHz > 0.0 ? refreshHz : kDefaultRefreshRate;
    const auto period = static_cast<std::int64_t>(std::llround(1e9 / hz));
    const std::int64_t rest = period - elapsed;
    if (rest <= period / kVsyncToleranceDivisor) return {};
    return {FrameWait::Kind::Delay, rest};
}

}  // namespace launcher
