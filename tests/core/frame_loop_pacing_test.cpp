/*
 * Checks the frame loop's pacing rules on plain numbers: rates, window flags and elapsed times are
 * passed in, so no window is opened and nothing really waits. The first two tests cover the inputs
 * of the decision, the refresh rate and whether the window is unseen. The third pins single
 * decisions to the nanosecond, and the last sweeps many frame lengths to show that the decisions
 * together keep the frame rate bounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/frame_loop_pacing.h"

using namespace launcher;

namespace {

constexpr std::int64_t kMs = 1'000'000;

FrameWait Delay(std::int64_t ns) { return {FrameWait::Kind::Delay, ns}; }
FrameWait Events(std::int64_t ns) { return {FrameWait::Kind::Events, ns}; }
FrameWait None() { return {}; }

// Rounded to whole nanoseconds: 60 Hz gives 16,666,667. The waits expected below are built from
// this value and compared exactly, so the tested code has to round the same way.
std::int64_t Period(double hz) { return static_cast<std::int64_t>(std::llround(1e9 / hz)); }

}  // namespace

TEST(FrameLoopPacing, RefreshRateOfTheDisplay) {
    // NaN and infinity have rows of their own because a plain lower bound misses them: NaN
    // compares false with everything, and infinity is above any bound. The 59.94 row widens the
    // float, since the double literal 59.94 is a different number and the comparison is exact.
    const struct {
        float reported;
        double expected;
    } cases[] = {
        {0.0f, 60.0},  // a virtual display reports none
        {1.0f, 60.0},  // "the hardware's default"
        {-30.0f, 60.0},
        {std::numeric_limits<float>::quiet_NaN(), 60.0},
        {std::numeric_limits<float>::infinity(), 60.0},
        {23.0f, 60.0},
        {24.0f, 24.0},
        {59.94f, static_cast<double>(59.94f)},
        {144.0f, 144.0},
    };
    for (const auto& c : cases) EXPECT_EQ(PacingRefreshRate(c.reported), c.expected) << c.reported;
}

TEST(FrameLoopPacing, WindowUnseenWhenMinimisedHiddenOrOccluded) {
    // One unseen flag is enough whatever else is set; the borderless, transparent and focus flags
    // alone leave the window seen.
    const struct {
        SDL_WindowFlags flags;
        bool unseen;
    } cases[] = {
        {0, false},
        {SDL_WINDOW_BORDERLESS | SDL_WINDOW_TRANSPARENT | SDL_WINDOW_INPUT_FOCUS, false},
        {SDL_WINDOW_MINIMIZED, true},
        {SDL_WINDOW_HIDDEN, true},
        {SDL_WINDOW_OCCLUDED, true},
        {SDL_WINDOW_BORDERLESS | SDL_WINDOW_MINIMIZED, true},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowUnseen(c.flags), c.unseen) << c.flags;
}

TEST(FrameLoopPacing, WaitAfterAPresent) {
    // The tolerance is a sixteenth of the refresh, here 1,041,666 ns. A frame of 15,625,001 ns is
    // therefore let through without a wait, while one of 15,625,000 ns waits the full remaining
    // 1,041,667 ns and not just the part beyond the tolerance. The unseen rows give 60 and 144 Hz
    // the same interval, as the display's rate plays no part there.
    const std::int64_t p60 = Period(60.0);
    const struct {
        const char* title;
        std::int64_t elapsed;
        double hz;
        bool unseen;
        FrameWait expected;
    } cases[] = {
        {"presenting came back at once: the rest of the refresh", 2 * kMs, 60.0, false, Delay(p60 - 2 * kMs)},
        {"nothing elapsed", 0, 60.0, false, Delay(p60)},
        {"a clock that went back counts as nothing elapsed", -5 * kMs, 60.0, false, Delay(p60)},
        {"a slow frame: no wait", 40 * kMs, 60.0, false, None()},
        {"exactly one refresh", p60, 60.0, false, None()},
        {"held by vertical sync, a little early", p60 - p60 / 32, 60.0, false, None()},
        {"just within the tolerance", p60 - p60 / 16, 60.0, false, None()},
        {"just beyond the tolerance", p60 - p60 / 16 - 1, 60.0, false, Delay(p60 / 16 + 1)},
        {"a fast display", 1 * kMs, 144.0, false, Delay(Period(144.0) - 1 * kMs)},
        {"no rate given", 2 * kMs, 0.0, false, Delay(p60 - 2 * kMs)},
        {"minimised: the next frame of a few a second, or an event", 3 * kMs, 60.0, true,
         Events(kUnseenFrameIntervalNs - 3 * kMs)},
        {"minimised, nothing elapsed", 0, 144.0, true, Events(kUnseenFrameIntervalNs)},
        {"minimised, a frame longer than the interval", kUnseenFrameIntervalNs + 1, 60.0, true, None()},
    };
    for (const auto& c : cases) {
        const FrameWait wait = DecideFrameWait(c.elapsed, c.hz, c.unseen);
        EXPECT_EQ(static_cast<int>(wait.kind), static_cast<int>(c.expected.kind)) << c.title;
        EXPECT_EQ(wait.ns, c.expected.ns) << c.title;
    }
}

TEST(FrameLoopPacing, NoFrameWorkOutrunsTheRefreshByMoreThanATenth) {
    // Whatever a frame's own work takes, the work and the wait after it together last at
    // least 1/1.1 of a refresh: at most the refresh rate + 10 % frames a second.
    for (const double hz : {24.0, 59.94, 60.0, 75.0, 144.0, 240.0}) {
        const std::int64_t period = Period(hz);
        // Starting at 0 matters: without a wait there the division below would give infinity and
        // fail. The highest rate is expected just inside the tolerance: at 60 Hz the first step
        // there is 15,650,000 ns, about 63.9 frames a second against the 66 allowed.
        for (std::int64_t work = 0; work <= 3 * period; work += 50'000) {
            const FrameWait wait = DecideFrameWait(work, hz, false);
            ASSERT_NE(static_cast<int>(wait.kind), static_cast<int>(FrameWait::Kind::Events));
            const double frameSeconds = static_cast<double>(work + wait.ns) / 1e9;
            ASSERT_LE(1.0 / frameSeconds, hz * 1.1) << hz << " Hz, work " << work << " ns";
        }
    }
}
