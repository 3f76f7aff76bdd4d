/*
 * Hands callables to BlockingCallThread and checks that Run returns their outcome, or an empty
 * optional once the stop token fires, even while the callable is still blocked. The calls run one
 * after another and work on a buffer that the caller reads through buffer() after Run returns. The
 * later tests stop the thread before, during and around a call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "update/blocking_call.h"

using namespace launcher;
using namespace std::chrono_literals;

TEST(BlockingCall, RunsCallsInTurnAndKeepsTheirBuffer) {
    // An empty stop token can never be triggered, so every Run here must come back with an
    // outcome.
    BlockingCallThread calls({});
    for (std::uint8_t round = 1; round <= 3; ++round) {
        const auto outcome = calls.Run([round](std::uint8_t* buffer) {
            buffer[0] = round;
            // Writing the last byte as well as the first shows that the whole buffer is usable.
            buffer[BlockingCallThread::kBufferBytes - 1] = round;
            // Round 2 reports failure with error 20. Run still returns a value, because a call
            // that failed is not the same as a wait that was stopped.
            return BlockingCallThread::Outcome{round != 2, round * 10u, 2};
        });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->ok, round != 2);
        EXPECT_EQ(outcome->error, round * 10u);
        EXPECT_EQ(outcome->bytes, 2u);
        EXPECT_EQ(calls.buffer()[0], round);
        EXPECT_EQ(calls.buffer()[BlockingCallThread::kBufferBytes - 1], round);
    }
}

TEST(BlockingCall, StopBeforehandRunsNothing) {
    std::stop_source source;
    // Stopping before the thread object exists means there is no moment at which the call could
    // slip in.
    source.request_stop();
    BlockingCallThread calls(source.get_token());
    bool ran = false;
    EXPECT_FALSE(calls.Run([&](std::uint8_t*) {
        ran = true;
        return BlockingCallThread::Outcome{};
    }));
    EXPECT_FALSE(ran);
}

// A call that does not return is left behind on a stop; it finishes later without harm.
TEST(BlockingCall, StopLeavesABlockedCallBehind) {
    // The callable outlives the block that starts it, so it shares ownership of what it uses and
    // captures by value. References to locals of that block would dangle.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_future<void> released = release->get_future().share();
    std::stop_source source;
    std::atomic<std::chrono::steady_clock::rep> stoppedAt{0};
    {
        BlockingCallThread calls(source.get_token());
        std::thread stopper([&] {
            // The pause gives the call time to start and block, so the stop arrives while it is
            // running.
            std::this_thread::sleep_for(200ms);
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            source.request_stop();
        });
        const auto outcome = calls.Run([released, finished](std::uint8_t* buffer) {
            released.wait();
            buffer[0] = 42;  // the buffer outlives the abandoned call
            finished->store(true);
            return BlockingCallThread::Outcome{true, 0, 1};
        });
        // Taken before the join, so the time spent waiting for the stopper thread does not count.
        const auto returnedAt = std::chrono::steady_clock::now();
        stopper.join();
        EXPECT_FALSE(outcome.has_value());
        const std::chrono::steady_clock::time_point stopped{std::chrono::steady_clock::duration{stoppedAt.load()}};
        EXPECT_LT(returnedAt - stopped, 1s) << "the wait ends with the stop";
        EXPECT_FALSE(calls.Run([](std::uint8_t*) { return BlockingCallThread::Outcome{true, 0, 0}; }))
            << "a stopped thread runs nothing more";
    }
    // Still false after calls has been destroyed, so neither Run nor the destructor waited for the
    // blocked call.
    EXPECT_FALSE(finished->load());
    release->set_value();
    // The abandoned call offers nothing to join, so its end is polled for, with a limit of five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!finished->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(finished->load());
}

// A stop that lands at any moment of a hand-off (before the call is taken, while it runs, as
// it finishes) ends the wait every time.
TEST(BlockingCall, StopAtAnyMomentEndsTheWait) {
    for (int round = 0; round < 300; ++round) {
        std::stop_source source;
        BlockingCallThread calls(source.get_token());
        std::jthread stopper([&] {
            // The delay steps from 0 to 500 microseconds. Even rounds sleep 1 ms inside the call,
            // so the stop tends to land there; odd rounds return at once, so it tends to land
            // around the hand-off.
            std::this_thread::sleep_for(std::chrono::microseconds(round % 11 * 50));
            source.request_stop();
        });
        // Keeps handing over calls until a stop yields the empty optional. There is no assertion:
        // a stop that got lost would show as a test that never ends.
        while (calls.Run([round](std::uint8_t*) {
            if (round % 2 == 0) std::this_thread::sleep_for(1ms);
            return BlockingCallThread::Outcome{true, 0, 0};
        })) {
        }
    }
}
