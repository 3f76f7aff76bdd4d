/*
 * Checks helper threads that run calls which may block, so that the waiting side can give up at a
 * stop or a deadline. HelperPool::Take ties a helper to a stop token. Run then hands over a single
 * call and waits for it, while Stream starts repeated reads whose bytes are fetched with Next,
 * data and Consume until an outcome with 0 bytes ends them. Letting go of a helper returns it to
 * the pool, unless a call is still out. An abandoned call can outlive the scope that started it,
 * so calls that are left blocked own what they use through shared pointers and futures captured by
 * value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "core/detached_thread.h"
#include "update/blocking_call.h"

using namespace launcher;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Deadlines are points on the steady clock, so a change of the system time cannot shorten or
// stretch a wait.
Clock::time_point In(Clock::duration d) { return Clock::now() + d; }

BlockingOutcome Ok(std::uint32_t bytes = 0) { return BlockingOutcome{true, 0, bytes}; }

// Takes every part of a stream; the outcome of its end.
BlockingOutcome Drain(BlockingCallThread& helper, std::string& into) {
    // Consume comes after the append, because it gives the space behind data() back to the writer.
    // A failed end also carries 0 bytes, so it leaves the loop in the same way and its error
    // reaches the caller.
    for (;;) {
        BlockingOutcome outcome;
        EXPECT_EQ(helper.Next(In(10s), outcome), HelperWait::Done);
        if (outcome.bytes == 0) return outcome;
        into.append(reinterpret_cast<const char*>(helper.data()), outcome.bytes);
        helper.Consume(outcome.bytes);
    }
}

// A stream that hands out text in pieces of at most `piece` bytes.
BlockingCallThread::ReadCall PiecesOf(std::shared_ptr<std::string> text, std::uint32_t piece,
                                      BlockingOutcome end = Ok()) {
    // The position is shared because the callable may be copied, and every copy has to continue
    // where the last read stopped.
    auto offset = std::make_shared<std::size_t>(0);
    return [text, piece, offset, end](std::uint8_t* into, std::uint32_t room) {
        // The smallest of the piece size, the free room and the text that is left. A text of 5
        // bytes with pieces of 100 gives 5 and then, with nothing left, the end's outcome.
        const std::size_t n = std::min<std::size_t>({piece, room, text->size() - *offset});
        if (n == 0) return end;
        std::memcpy(into, text->data() + *offset, n);
        *offset += n;
        return Ok(static_cast<std::uint32_t>(n));
    };
}

// i * 7 alone would repeat every 256 bytes, so pieces delivered in the wrong order could still
// compare equal; i / 251 shifts the pattern as it goes on.
std::shared_ptr<std::string> Text(std::size_t size) {
    auto text = std::make_shared<std::string>(size, '\0');
    for (std::size_t i = 0; i < size; ++i) (*text)[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

}  // namespace

TEST(BlockingCall, RunsCallsInTurn) {
    HelperPool pool;
    // An empty token can never be stopped, so only the call's end or the deadline can finish the
    // wait.
    auto helper = pool.Take({});
    ASSERT_NE(helper, nullptr);
    for (std::uint32_t round = 1; round <= 3; ++round) {
        BlockingOutcome outcome;
        // The wait's result and the call's outcome are separate. Round 2 reports ok as false with
        // error 20, yet the wait is Done because the call did return.
        ASSERT_EQ(helper->Run([round] { return BlockingOutcome{round != 2, round * 10u, round}; }, In(10s), outcome),
                  HelperWait::Done);
        EXPECT_EQ(outcome.ok, round != 2);
        EXPECT_EQ(outcome.error, round * 10u);
        EXPECT_EQ(outcome.bytes, round);
    }
}

// Streams of many sizes and piece sizes arrive whole and in order, across the buffer's wrap,
// also when the reader is slower than the writer; the end's outcome comes after the bytes.
TEST(BlockingCall, StreamArrivesWholeAndInOrder) {
    HelperPool pool;
    struct Case {
        std::size_t size;
        std::uint32_t piece;
        bool failAtEnd;
    };
    // An empty stream, one shorter than a piece, and pieces that do not divide the size: 1000000
    // bytes in pieces of 8192 end with one of 576. The length of three buffers plus 7 forces
    // several wraps, and its pieces of 5 make the hand-offs very small.
    const Case cases[] = {{0, 100, false},       {5, 100, false},        {1000000, 8192, false},
                          {1000000, 65536, true}, {BlockingCallThread::kStreamBytes * 3 + 7, 5, false},
                          {700001, 300000, true}};
    for (const Case& c : cases) {
        auto helper = pool.Take({});
        ASSERT_NE(helper, nullptr);
        const auto text = Text(c.size);
        helper->Stream(PiecesOf(text, c.piece, c.failAtEnd ? BlockingOutcome{false, 12030, 0} : Ok()));
        std::string got;
        const BlockingOutcome end = Drain(*helper, got);
        EXPECT_EQ(got.size(), text->size()) << c.size << "/" << c.piece;
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of binary
        // text.
        EXPECT_TRUE(got == *text) << c.size << "/" << c.piece;
        EXPECT_EQ(end.ok, !c.failAtEnd);
        EXPECT_EQ(end.error, c.failAtEnd ? 12030u : 0u);
    }
}

// A helper that finished its work serves the next transfer; one with a call still out does not.
TEST(BlockingCall, IdleHelpersAreReused) {
    std::atomic<int> started{0};
    // The pool starts threads through the function it is given, so wrapping the real one counts
    // them. The counter is declared first because the pool's starter refers to it.
    HelperPool counting([&](std::function<void()> body) {
        ++started;
        return StartDetachedThread(std::move(body));
    });
    for (int round = 0; round < 5; ++round) {
        auto helper = counting.Take({});
        ASSERT_NE(helper, nullptr);
        BlockingOutcome outcome;
        ASSERT_EQ(helper->Run([] { return Ok(); }, In(10s), outcome), HelperWait::Done);
        const auto text = Text(100000);
        helper->Stream(PiecesOf(text, 4096));
        std::string got;
        // The stream has to be read to its end: only then is the helper's work finished and the
        // helper fit for the next round.
        Drain(*helper, got);
    }
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(counting.IdleCount(), 1u);

    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    {
        // The block drops the helper while its call is still waiting on the promise, the state in
        // which it must not go back to the pool.
        auto helper = counting.Take({});
        BlockingOutcome outcome;
        EXPECT_EQ(helper->Run([released] { released.wait(); return Ok(); }, In(100ms), outcome),
                  HelperWait::TimedOut);
    }
    EXPECT_EQ(counting.IdleCount(), 0u) << "a helper with a call still out is not shelved";
    // Lets the abandoned thread finish. The next Take still has to start a second thread, since
    // nothing was shelved.
    release->set_value();
    auto next = counting.Take({});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(started.load(), 2);
}

// No thread can be started: the caller learns it, nothing is thrown.
TEST(BlockingCall, ThreadThatCannotStartIsReported) {
    HelperPool refusing([](std::function<void()>) { return false; });
    EXPECT_EQ(refusing.Take({}), nullptr);
    EXPECT_EQ(refusing.IdleCount(), 0u);

    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a starter returning bool.
    HelperPool throwing([](std::function<void()>) -> bool {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::unique_ptr<BlockingCallThread> helper;
    EXPECT_NO_THROW(helper = throwing.Take({}));
    EXPECT_EQ(helper, nullptr);
    EXPECT_EQ(throwing.IdleCount(), 0u);
}

TEST(BlockingCall, StopBeforehandRunsNothing) {
    std::stop_source source;
    source.request_stop();
    HelperPool pool;
    // Take still hands out a helper for a token that is already stopped; it is the wait that
    // reports the stop.
    auto helper = pool.Take(source.get_token());
    ASSERT_NE(helper, nullptr);
    bool ran = false;
    BlockingOutcome outcome;
    EXPECT_EQ(helper->Run(
                  [&] {
                      ran = true;
                      return Ok();
                  },
                  In(10s), outcome),
              HelperWait::Stopped);
    EXPECT_FALSE(ran);
}

// A call or a stream read that does not return is left behind on a stop or at the deadline;
// the wait ends at once and the call finishes later without harm.
TEST(BlockingCall, StopOrDeadlineLeavesABlockedCallBehind) {
    // All four combinations are run: a single call and a stream read, each ended by a stop and by
    // a deadline.
    for (const bool byStop : {true, false}) {
        for (const bool streaming : {false, true}) {
            auto release = std::make_shared<std::promise<void>>();
            auto finished = std::make_shared<std::atomic<bool>>(false);
            std::shared_future<void> released = release->get_future().share();
            std::stop_source source;
            std::atomic<Clock::rep> stoppedAt{0};
            {
                // Pool and helper are destroyed at the end of this block with the call still
                // blocked, so their destructors must not wait for it.
                HelperPool pool;
                auto helper = pool.Take(source.get_token());
                ASSERT_NE(helper, nullptr);
                std::jthread stopper([&] {
                    if (!byStop) return;
                    std::this_thread::sleep_for(200ms);
                    // Stored before the stop is requested, so the measured delay covers the whole
                    // path from the request to the return.
                    stoppedAt = Clock::now().time_since_epoch().count();
                    source.request_stop();
                });
                // In the stop case the deadline is a minute away, so a wait that ended by it would
                // miss the one second limit below by far.
                const Clock::time_point deadline = byStop ? In(60s) : In(200ms);
                BlockingOutcome outcome;
                HelperWait wait;
                if (streaming) {
                    helper->Stream([released, finished](std::uint8_t* into, std::uint32_t) {
                        released.wait();
                        into[0] = 42;  // the buffer outlives the abandoned read
                        finished->store(true);
                        return Ok(1);
                    });
                    wait = helper->Next(deadline, outcome);
                } else {
                    wait = helper->Run(
                        [released, finished] {
                            released.wait();
                            finished->store(true);
                            return Ok();
                        },
                        deadline, outcome);
                }
                const auto returnedAt = Clock::now();
                // Joined before stoppedAt is read, so its value is final.
                stopper.join();
                EXPECT_EQ(wait, byStop ? HelperWait::Stopped : HelperWait::TimedOut);
                const Clock::time_point ended = byStop ? Clock::time_point{Clock::duration{stoppedAt.load()}} : deadline;
                EXPECT_LT(returnedAt - ended, 1s) << "the wait ends with the stop or the deadline";
            }
            // Still false after the block, which proves that neither the wait nor the destructors
            // waited for the call.
            EXPECT_FALSE(finished->load());
            release->set_value();
            // The polling has a limit, so a call that never finishes fails the test instead of
            // hanging it.
            const auto until = Clock::now() + 10s;
            while (!finished->load() && Clock::now() < until) std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(finished->load());
        }
    }
}

// A stop that lands at any moment of a hand-off (before the call is taken, while it runs, as
// it finishes, while a stream flows) ends the wait every time.
TEST(BlockingCall, StopAtAnyMomentEndsTheWait) {
    HelperPool pool;
    for (int round = 0; round < 300; ++round) {
        std::stop_source source;
        auto helper = pool.Take(source.get_token());
        ASSERT_NE(helper, nullptr);
        // Declared after the source and the helper, so it is joined before either is destroyed, on
        // the continue path too.
        std::jthread stopper([&] {
            // Delays run from 0 to 500 microseconds in steps of 50 and start over every 11 rounds.
            // As 11 and 3 share no factor, streams and single calls both meet every delay within
            // 33 rounds.
            std::this_thread::sleep_for(std::chrono::microseconds(round % 11 * 50));
            source.request_stop();
        });
        BlockingOutcome outcome;
        if (round % 3 == 2) {
            // This stream has no end of its own, so the loop below can only be left through the
            // stop or the deadline.
            helper->Stream([](std::uint8_t* into, std::uint32_t room) {
                std::memset(into, 1, std::min<std::uint32_t>(room, 1000));
                return Ok(std::min<std::uint32_t>(room, 1000));
            });
            while (helper->Next(In(60s), outcome) == HelperWait::Done) helper->Consume(outcome.bytes);
            continue;
        }
        // New calls are handed over until the stop ends a wait. In even rounds a call lasts at
        // least 1 ms, longer than any of the stopper's delays, so the stop tends to land inside
        // it; in odd rounds the calls return at once and it tends to fall around a hand-off.
        while (helper->Run(
                   [round] {
                       if (round % 2 == 0) std::this_thread::sleep_for(1ms);
                       return Ok();
                   },
                   In(60s), outcome) == HelperWait::Done) {
        }
    }
}
