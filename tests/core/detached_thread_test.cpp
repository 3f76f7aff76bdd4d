#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/detached_thread.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

// Many threads whose bodies end at once, started from several threads together, as name
// lookups that fail at once and helpers of short transfers are: each body runs exactly
// once. Threads that were detached only after they had been created lost their records to
// one another here: a body ran twice (the process then crashed on freed memory) or never.
TEST(DetachedThread, EveryShortThreadRunsItsBodyOnce) {
    constexpr int kStarters = 4;
    constexpr int kPerStarter = 500;
    constexpr int kThreads = kStarters * kPerStarter;
    auto runs = std::make_shared<std::vector<std::atomic<int>>>(kThreads);
    auto finished = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> refused{0};
    {
        std::vector<std::jthread> starters;
        for (int s = 0; s < kStarters; ++s) {
            starters.emplace_back([&, s] {
                for (int i = s * kPerStarter; i < (s + 1) * kPerStarter; ++i) {
                    if (!StartDetachedThread([runs, finished, i] {
                            (*runs)[i].fetch_add(1);
                            finished->fetch_add(1);
                        }))
                        ++refused;
                }
            });
        }
    }
    ASSERT_EQ(refused.load(), 0);
    EXPECT_TRUE(WaitFor([&] { return finished->load() >= kThreads; }, 60s)) << finished->load() << " finished";
    SleepMs(200);  // a body run twice would have counted by now
    int never = 0;
    int twice = 0;
    for (const auto& count : *runs) {
        never += count.load() == 0;
        twice += count.load() > 1;
    }
    EXPECT_EQ(never, 0);
    EXPECT_EQ(twice, 0);
}

// The body and what it holds go once it has run.
TEST(DetachedThread, BodyIsReleasedOnceItHasRun) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    auto ran = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(StartDetachedThread([held = std::move(held), ran] { *ran = *held == 7; }));
    EXPECT_TRUE(WaitFor([&] { return watch.expired(); }, 30s));
    EXPECT_TRUE(ran->load());
}
