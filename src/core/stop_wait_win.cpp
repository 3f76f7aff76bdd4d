#include "core/stop_wait.h"

#include <windows.h>

namespace launcher {
namespace {

// SRWLOCK and CONDITION_VARIABLE are one pointer each, zero-initialised; the header keeps
// them as plain pointers so that its users need no Windows header.
static_assert(sizeof(SRWLOCK) == sizeof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK AsLock(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }
PCONDITION_VARIABLE AsCondition(void*& state) { return reinterpret_cast<PCONDITION_VARIABLE>(&state); }

DWORD TimeoutMs(std::chrono::milliseconds timeout) {
    if (timeout == std::chrono::milliseconds::max()) return INFINITE;
    if (timeout.count() <= 0) return 0;
    // INFINITE itself is never asked for by a finite wait.
    return static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INFINITE - 1));
}

}  // namespace

void SlimMutex::lock() { AcquireSRWLockExclusive(AsLock(state_)); }

void SlimMutex::unlock() { ReleaseSRWLockExclusive(AsLock(state_)); }

void StopAwareCondition::NotifyOne() { WakeConditionVariable(AsCondition(state_)); }

void StopAwareCondition::NotifyAll() { WakeAllConditionVariable(AsCondition(state_)); }

void StopAwareCondition::SleepFor(Lock& lock, std::chrono::milliseconds timeout) {
    // A time-out or a spurious wake-up both return; the caller tests its condition again.
    SleepConditionVariableSRW(AsCondition(state_), AsLock(lock.mutex()->state_), TimeoutMs(timeout), 0);
}

bool SleepUnlessStopped(const std::stop_token& stop, std::chrono::steady_clock::duration duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (stop.stop_requested()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        Sleep(TimeoutMs(std::min(left, kStopPollInterval)));
    }
}

}  // namespace launcher
