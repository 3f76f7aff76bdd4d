/*
 * Checks that sleeps and condition waits end by their time, by a notification or by a stop
 * request, and that the result tells which. Helper threads act after a short delay while the waits
 * allow 600 seconds, so only the stop can end those waits in reasonable time. The last test
 * repeats the stop under load.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/stop_wait.h"

using namespace launcher;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopWait, SleepRunsItsTimeOrEndsWithTheStop) {
    std::stop_source source;
    const auto start = Clock::now();
    EXPECT_TRUE(SleepUnlessStopped(source.get_token(), 50ms));
    EXPECT_GE(Clock::now() - start, 50ms);

    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    EXPECT_FALSE(SleepUnlessStopped(source.get_token(), 600s));
    EXPECT_FALSE(SleepUnlessStopped(source.get_token(), 600s)) << "a stopped token sleeps no more";
}

TEST(StopWait, ConditionWakesOnNotifyAndEndsOnStop) {
    SlimMutex mutex;
    StopAwareCondition condition;
    bool ready = false;
    std::stop_source source;
    std::jthread setter([&] {
        std::this_thread::sleep_for(50ms);
        // The setter can take this mutex only if the waiting side gives it up while it waits;
        // otherwise ready would never be set.
        std::lock_guard lock(mutex);
        ready = true;
        condition.NotifyAll();
    });
    {
        StopAwareCondition::Lock lock(mutex);
        EXPECT_TRUE(condition.Wait(lock, source.get_token(), [&] { return ready; }));
    }
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        source.request_stop();
    });
    StopAwareCondition::Lock lock(mutex);
    EXPECT_FALSE(condition.Wait(lock, source.get_token(), [] { return false; }));
    // The token is already stopped by the wait above, so this must return without waiting for its
    // deadline.
    EXPECT_FALSE(condition.WaitUntil(lock, source.get_token(), Clock::now() + 600s, [] { return false; }));
}

TEST(StopWait, WaitUntilEndsAtTheDeadline) {
    SlimMutex mutex;
    StopAwareCondition condition;
    StopAwareCondition::Lock lock(mutex);
    const auto deadline = Clock::now() + 40ms;
    // A default stop_token has no source and can never be stopped, which leaves the deadline as
    // the only way out.
    EXPECT_FALSE(condition.WaitUntil(lock, std::stop_token{}, deadline, [] { return false; }));
    EXPECT_GE(Clock::now(), deadline);
    // The deadline has passed by now, yet a condition that holds still wins over it.
    EXPECT_TRUE(condition.WaitUntil(lock, std::stop_token{}, deadline, [] { return true; }));
}

// Many waiters stopped at random moments, over and over, on every core: each must end. With
// stop callbacks under this toolchain, some of these rounds hung for good.
TEST(StopWait, EveryStoppedWaiterEnds) {
    constexpr int kRounds = 300;
    constexpr int kWaiters = 8;
    std::atomic<int> ended{0};
    for (int round = 0; round < kRounds; ++round) {
        std::stop_source source;
        SlimMutex mutex;
        StopAwareCondition condition;
        std::vector<std::jthread> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.emplace_back([&, i] {
                if (i % 2 == 0) {
                    SleepUnlessStopped(source.get_token(), 600s);
                } else {
                    StopAwareCondition::Lock lock(mutex);
                    condition.Wait(lock, source.get_token(), [] { return false; });
                }
                ended.fetch_add(1);
            });
        }
        // Every third round stops at once, when some waiters may not have begun to wait; the
        // others pause 0 to 600 microseconds, so the stop meets threads at different stages.
        if (round % 3 != 0) std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 100));
        source.request_stop();
        for (auto& waiter : waiters) waiter.join();
    }
    EXPECT_EQ(ended.load(), kRounds * kWaiters);
}
