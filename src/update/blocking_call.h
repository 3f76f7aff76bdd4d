#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace launcher {

// Runs calls that can block for a long time (waits on the network) on a thread of its own,
// while the requesting thread waits for the outcome or for its stop request, whichever comes
// first. A call that a stop leaves behind finishes later on its own; it must therefore own
// everything it touches: values captured by copy and the thread's own buffer.
class BlockingCallThread {
public:
    struct Outcome {
        bool ok = false;
        std::uint32_t error = 0;  // the system error the failed call left
        std::uint32_t bytes = 0;  // what the call put into the buffer
    };
    using Call = std::function<Outcome(std::uint8_t* buffer)>;
    static constexpr std::size_t kBufferBytes = 65536;

    explicit BlockingCallThread(std::stop_token stop);
    ~BlockingCallThread();
    BlockingCallThread(const BlockingCallThread&) = delete;
    BlockingCallThread& operator=(const BlockingCallThread&) = delete;

    // The call's outcome; nothing when the stop request came first (also before the call).
    std::optional<Outcome> Run(Call call);

    // The buffer as the last completed call left it (kBufferBytes long).
    const std::uint8_t* buffer() const;

private:
    struct Shared;
    void StartThread();
    // The helper's life: run each posted call, publish its outcome, leave when told to. It
    // keeps the shared state alive by itself, so an abandoned call can still finish safely.
    static void ServeCalls(std::shared_ptr<Shared> shared);

    std::stop_token stop_;
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

}  // namespace launcher
