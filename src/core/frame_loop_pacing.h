#pragma once

// How long the frame loop waits after presenting a frame. Vertical sync paces the loop
// where the renderer holds presenting to the display; where presenting comes back at once
// (no vertical sync, or one granted and not kept, as software renderers do) the loop waits
// out the rest of the display's refresh itself, and while nobody can see the window it
// waits for events, running the frame's work only a few times a second.
#include <cstdint>

#include <SDL3/SDL.h>

namespace launcher {

// The refresh rate taken when the display reports none.
inline constexpr double kDefaultRefreshRate = 60.0;
// While the window cannot be seen, the services' news, notices and run results are still
// taken up this often.
inline constexpr std::int64_t kUnseenFrameIntervalNs = 200'000'000;

struct FrameWait {
    enum class Kind {
        None,    // the next frame begins at once
        Delay,   // sleep for ns
        Events,  // sleep until an event arrives, at most ns
    };
    Kind kind = Kind::None;
    std::int64_t ns = 0;
};

// The display's refresh rate in frames a second; kDefaultRefreshRate for a rate that is
// missing (0, as virtual displays report) or implausibly low (Windows gives 1 for "the
// hardware's default").
double PacingRefreshRate(float reportedHz);

// Minimised, hidden or occluded.
bool WindowUnseen(SDL_WindowFlags flags);

// The wait after the present of a frame that began frameElapsedNs before. A frame held by
// vertical sync comes back about one refresh after it began and waits no more; one that
// came back much sooner waits out the rest of the refresh. The small tolerance keeps a
// reported rate a little below the display's true one from costing a vertical blank.
FrameWait DecideFrameWait(std::int64_t frameElapsedNs, double refreshHz, bool windowUnseen);

}  // namespace launcher
