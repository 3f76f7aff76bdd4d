#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stop_token>

namespace launcher {

// Waiting for a stop request without std::stop_callback.
//
// With this toolchain's standard library (GCC 12 for Windows, which has no futex), removing
// a std::stop_callback while the stopping thread runs it waits on a binary semaphore built on
// the atomic-wait fallback, and that fallback can lose its wake-up: the waiter then sleeps for
// good. std::condition_variable_any's stop-token waits register such a callback. Threads were
// seen hung in exactly that wait in their stop paths. So nothing here registers a stop
// callback: a waiter looks at the stop request at least every kStopPollInterval, which keeps
// every stop prompt without any wake-up from the stopping side.
inline constexpr std::chrono::milliseconds kStopPollInterval{10};

// A lock of the platform's own (a slim reader/writer lock taken exclusively): cheap to take
// and to hand over, unlike the threads library's mutex under Wine. Usable with std::lock_guard
// and std::unique_lock.
class SlimMutex {
public:
    SlimMutex() = default;
    SlimMutex(const SlimMutex&) = delete;
    SlimMutex& operator=(const SlimMutex&) = delete;

    void lock();
    void unlock();

private:
    friend class StopAwareCondition;
    void* state_ = nullptr;  // the platform lock: one pointer, zero when free
};

// A condition variable over SlimMutex whose waits also end on a stop request.
class StopAwareCondition {
public:
    using Clock = std::chrono::steady_clock;
    using Lock = std::unique_lock<SlimMutex>;

    StopAwareCondition() = default;
    StopAwareCondition(const StopAwareCondition&) = delete;
    StopAwareCondition& operator=(const StopAwareCondition&) = delete;

    void NotifyOne();
    void NotifyAll();

    // Waits until ready() holds; no stop request ends this wait.
    template <typename Ready>
    void Wait(Lock& lock, Ready ready) {
        while (!ready()) SleepFor(lock, std::chrono::milliseconds::max());
    }

    // Waits until ready() holds or a stop is requested; returns ready().
    template <typename Ready>
    bool Wait(Lock& lock, const std::stop_token& stop, Ready ready) {
        while (!ready()) {
            if (stop.stop_requested()) return false;
            SleepFor(lock, kStopPollInterval);
        }
        return true;
    }

    // Waits until ready() holds, a stop is requested or the deadline has passed; returns ready().
    template <typename Ready>
    bool WaitUntil(Lock& lock, const std::stop_token& stop, Clock::time_point deadline, Ready ready) {
        while (!ready()) {
            if (stop.stop_requested()) return false;
            const auto now = Clock::now();
            if (now >= deadline) return false;
            SleepFor(lock, std::min<std::chrono::milliseconds>(
                               std::chrono::ceil<std::chrono::milliseconds>(deadline - now), kStopPollInterval));
        }
        return true;
    }

private:
    // One wait on the condition with the lock released meanwhile; max() waits without end.
    void SleepFor(Lock& lock, std::chrono::milliseconds timeout);

    void* state_ = nullptr;  // the platform condition variable: one pointer
};

// Sleeps for the duration, or less when a stop is requested meanwhile (seen within
// kStopPollInterval). True when the whole time passed without a stop request.
bool SleepUnlessStopped(const std::stop_token& stop, std::chrono::steady_clock::duration duration);

}  // namespace launcher
