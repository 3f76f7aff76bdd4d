#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace launcher {

// What one call made on a helper thread left.
struct BlockingOutcome {
    bool ok = false;
    std::uint32_t error = 0;  // the system error the failed call left
    std::uint32_t bytes = 0;  // what the call produced
};

// How a wait for the helper ended.
enum class HelperWait { Done, Stopped, TimedOut };

struct HelperState;
struct HelperShelf;

// One transfer's use of a helper thread. Calls that can block for a long time (waits on the
// network) run on the helper while the requesting thread waits for their outcome, for its stop
// request or for a deadline, whichever comes first. A call that a stop or a deadline leaves
// behind finishes later on its own, so it must own everything it touches (values captured by
// copy or shared); its helper then ends instead of serving again.
//
// A stream keeps the helper reading ahead into a buffer of its own while the requesting
// thread takes what has arrived, so the two meet once per large part rather than per call.
class BlockingCallThread {
public:
    using Clock = std::chrono::steady_clock;
    using Call = std::function<BlockingOutcome()>;
    // Reads the next part of a stream into [into, into + room); 0 bytes without an error end it.
    using ReadCall = std::function<BlockingOutcome(std::uint8_t* into, std::uint32_t room)>;
    static constexpr std::size_t kStreamBytes = 1048576;
    // The requesting thread is woken once this much has arrived (or the stream ended); smaller
    // arrivals are seen within a stop-poll interval.
    static constexpr std::size_t kWakeBytes = 262144;

    // Goes back to its pool when nothing is left running, else is left to finish alone.
    ~BlockingCallThread();
    BlockingCallThread(const BlockingCallThread&) = delete;
    BlockingCallThread& operator=(const BlockingCallThread&) = delete;

    // Runs call on the helper and waits for it; Done fills outcome. A stop request that came
    // first runs nothing.
    HelperWait Run(Call call, Clock::time_point deadline, BlockingOutcome& outcome);

    // Starts reading a stream on the helper; take its parts with Next and Consume.
    void Stream(ReadCall read);

    // Waits for the stream's next bytes. Done with outcome.bytes > 0: that many bytes are at
    // data(), in one piece. Done with 0 bytes: the stream ended, outcome.ok tells how. Bytes
    // that arrived before a failure are handed out before the failure.
    HelperWait Next(Clock::time_point deadline, BlockingOutcome& outcome);
    const std::uint8_t* data() const;
    // The first bytes of the last Next are used up; their room goes back to the helper.
    void Consume(std::uint32_t bytes);

private:
    friend class HelperPool;
    BlockingCallThread(std::shared_ptr<HelperState> state, std::shared_ptr<HelperShelf> shelf,
                       std::stop_token stop);

    std::shared_ptr<HelperState> state_;
    std::shared_ptr<HelperShelf> shelf_;
    std::stop_token stop_;
};

// Helper threads kept for reuse: starting a thread costs more than a small request under Wine.
// Helpers that are idle when the pool goes end; the others end after their current call.
class HelperPool {
public:
    // Starts a thread that runs body; false when no thread can start.
    using Starter = std::function<bool(std::function<void()> body)>;

    HelperPool();
    explicit HelperPool(Starter starter);
    ~HelperPool();
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    // A helper for one transfer, obeying stop; null when no helper thread could be started.
    // Never throws.
    std::unique_ptr<BlockingCallThread> Take(std::stop_token stop) noexcept;

    // Idle helpers waiting to be taken again.
    std::size_t IdleCount() const;

private:
    Starter starter_;
    std::shared_ptr<HelperShelf> shelf_;
};

}  // namespace launcher
