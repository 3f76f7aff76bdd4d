#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>

namespace launcher {

// The login server's reachability as the frame loop reads it.
enum class ServerStatus : std::uint8_t { Checking = 0, Online = 1, Offline = 2 };

// Tells whether the login server accepts TCP connections: connects, closes at once and
// tries again 60 s later while reachable, 10 s later while not. Nothing is sent.
class ServerProbe {
public:
    ServerProbe() = default;
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;
    ~ServerProbe();

    // Restarts the probe thread; fallbackHost is tried when host does not resolve and
    // may be empty. Main thread only.
    void Start(const std::string& host, const std::string& fallbackHost, std::uint16_t port);

    // Requests stop and joins. Returns within one 100 ms step, or at once between
    // attempts; a name resolution in progress is left to finish on its own.
    void Stop();

    // Shortens the waits between attempts for tests; takes effect at the next Start.
    void SetRetryWaitsForTest(std::chrono::milliseconds online, std::chrono::milliseconds offline);
    // Makes every name resolution take this long first, as with a name server that does not
    // answer, for tests; takes effect at the next Start.
    void SetResolveDelayForTest(std::chrono::milliseconds delay);

    static constexpr std::chrono::milliseconds kOnlineWait{60000};
    static constexpr std::chrono::milliseconds kOfflineWait{10000};
    static constexpr std::chrono::milliseconds kAttemptDeadline{5000};

private:
    struct Task {
        std::string host;
        std::string fallbackHost;
        std::uint16_t port = 0;
        std::chrono::milliseconds onlineWait;
        std::chrono::milliseconds offlineWait;
        std::chrono::milliseconds resolveDelay;
    };

    void Run(std::stop_token stop, Task task);

    std::jthread thread_;

public:
    std::atomic<ServerStatus> status{ServerStatus::Checking};

private:
    std::chrono::milliseconds onlineWait_ = kOnlineWait;
    std::chrono::milliseconds offlineWait_ = kOfflineWait;
    std::chrono::milliseconds resolveDelay_{0};
};

}  // namespace launcher
