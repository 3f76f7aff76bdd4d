#pragma once

#include <functional>

namespace launcher {

// Runs body on a thread of its own that nobody joins; body owns everything it touches and
// is destroyed on that thread once it has run. False when no thread could be started (body
// is then destroyed unrun). Never throws.
//
// Use this instead of std::thread(...).detach(). With this toolchain's threads library,
// detaching a thread whose routine has already returned hands its record back for reuse
// while the thread is still exiting, and the exiting thread then hands the same record back
// once more, by then the record of a newer thread. Threads started next can then share a
// record: one thread's routine runs twice (the second run ends on freed memory) and
// another's never. Short routines, such as a name lookup that fails at once, are quick
// enough to lose that race on a busy machine. A thread created detached hands its record
// back itself, once.
bool StartDetachedThread(std::function<void()> body) noexcept;

}  // namespace launcher
