#pragma once

#include <functional>

namespace launcher {

// Runs body on a thread of its own that nobody joins; body owns everything it touches and
// is destroyed on that thread once it has run. False when no thread could be started (body
// is then destroyed unrun). Never throws.
//
// Use this, not std::thread(...).detach(): with this toolchain's threads library, detaching
// a thread whose routine has already returned recycles the thread's record while the thread
// is still exiting, and the exiting thread then recycles it once more, by then as the record
// of a newer thread. Two new threads can then share one record: one routine runs twice (the
// second run ends on freed memory) and another never. A routine that ends at once, such as a
// name lookup that fails at once, loses that race now and then on a busy machine. A thread
// created detached recycles its record itself, once.
bool StartDetachedThread(std::function<void()> body) noexcept;

}  // namespace launcher
