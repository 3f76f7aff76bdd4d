#include "screen/server_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/detached_thread.h"
#include "core/log.h"
#include "core/stop_wait.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSelectStep = std::chrono::milliseconds(100);

// One resolved address, copied out of the resolver's list.
struct Address {
    int family = 0;
    int socketType = 0;
    int protocol = 0;
    sockaddr_storage address{};
    int length = 0;
};

// A name resolution that runs on a helper thread of its own. getaddrinfo cannot be
// interrupted and blocks for seconds when a name server does not answer; the probe's stop
// must not wait for it. The helper and the waiting probe share this record, so whichever
// finishes last frees it, and the helper needs nothing of the probe.
struct Resolution {
    SlimMutex mutex;
    StopAwareCondition answered;
    bool done = false;
    std::vector<Address> addresses;
};

// IPv4 stream addresses for a host; empty when it does not resolve.
std::vector<Address> ResolveNow(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string service = std::to_string(port);
    addrinfo* result = nullptr;
    std::vector<Address> addresses;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) return addresses;
    for (const addrinfo* a = result; a != nullptr; a = a->ai_next) {
        if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address copy;
        copy.family = a->ai_family;
        copy.socketType = a->ai_socktype;
        copy.protocol = a->ai_protocol;
        std::memcpy(&copy.address, a->ai_addr, a->ai_addrlen);
        copy.length = static_cast<int>(a->ai_addrlen);
        addresses.push_back(copy);
    }
    freeaddrinfo(result);
    return addresses;
}

void ResolveOnHelper(const std::shared_ptr<Resolution>& resolution, std::string host, std::uint16_t port,
                     std::chrono::milliseconds delay) {
    // Its own reference on the sockets library: the probe may clean up its own and end
    // while this still resolves.
    WSADATA data;
    const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (delay.count() > 0) Sleep(static_cast<DWORD>(delay.count()));
    std::vector<Address> addresses = started ? ResolveNow(host, port) : std::vector<Address>{};
    if (started) WSACleanup();
    std::lock_guard lock(resolution->mutex);
    resolution->addresses = std::move(addresses);
    resolution->done = true;
    resolution->answered.NotifyAll();
}

// The host's addresses, or empty when it does not resolve by the deadline or a stop came
// first. A lookup still running then is left to end on its own helper.
std::vector<Address> Resolve(const std::string& host, std::uint16_t port, std::chrono::milliseconds delay,
                             Clock::time_point deadline, const std::stop_token& stop) {
    auto resolution = std::make_shared<Resolution>();
    if (!StartDetachedThread([resolution, host, port, delay] { ResolveOnHelper(resolution, host, port, delay); }))
        return {};  // no thread to resolve on: unreachable this time
    StopAwareCondition::Lock lock(resolution->mutex);
    if (!resolution->answered.WaitUntil(lock, stop, deadline, [&] { return resolution->done; })) return {};
    return std::move(resolution->addresses);
}

// Waits for a non-blocking connect to finish, in steps short enough for a stop request
// to be seen, until the attempt's deadline.
bool WaitForConnect(SOCKET s, Clock::time_point deadline, const std::stop_token& stop) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const auto step = std::min<std::chrono::microseconds>(left, kSelectStep);
        timeval timeout{};
        timeout.tv_sec = static_cast<long>(step.count() / 1000000);
        timeout.tv_usec = static_cast<long>(step.count() % 1000000);
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const int ready = select(0, nullptr, &writable, &failed, &timeout);
        if (ready == SOCKET_ERROR) return false;
        if (ready == 0) {
            if (stop.stop_requested()) return false;
            continue;
        }
        int error = 0;
        int length = sizeof error;
        return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
    }
}

bool ConnectOne(const Address& address, Clock::time_point deadline, const std::stop_token& stop) {
    const SOCKET s = socket(address.family, address.socketType, address.protocol);
    if (s == INVALID_SOCKET) return false;
    bool reachable = false;
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == 0) {
        if (connect(s, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
            reachable = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            reachable = WaitForConnect(s, deadline, stop);
        }
    }
    closesocket(s);
    return reachable;
}

// One probe: resolution and every connect share the attempt's five seconds.
bool ProbeOnce(const std::string& host, const std::string& fallbackHost, std::uint16_t port,
               std::chrono::milliseconds resolveDelay, const std::stop_token& stop) {
    const auto deadline = Clock::now() + ServerProbe::kAttemptDeadline;
    std::vector<Address> addresses = Resolve(host, port, resolveDelay, deadline, stop);
    if (addresses.empty() && !fallbackHost.empty() && !stop.stop_requested() && Clock::now() < deadline)
        addresses = Resolve(fallbackHost, port, resolveDelay, deadline, stop);
    bool reachable = false;
    for (const Address& a : addresses) {
        if (reachable || stop.stop_requested()) break;
        reachable = ConnectOne(a, deadline, stop);
    }
    return reachable;
}

}  // namespace

ServerProbe::~ServerProbe() { Stop(); }

void ServerProbe::Start(const std::string& host, const std::string& fallbackHost, std::uint16_t port) {
    Stop();
    status.store(ServerStatus::Checking);
    thread_ = std::jthread(
        [this, task = Task{host, fallbackHost, port, onlineWait_, offlineWait_, resolveDelay_}](
            std::stop_token stop) mutable { Run(std::move(stop), std::move(task)); });
}

void ServerProbe::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void ServerProbe::SetRetryWaitsForTest(std::chrono::milliseconds online, std::chrono::milliseconds offline) {
    onlineWait_ = online;
    offlineWait_ = offline;
}

void ServerProbe::SetResolveDelayForTest(std::chrono::milliseconds delay) { resolveDelay_ = delay; }

void ServerProbe::Run(std::stop_token stop, Task task) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        log::Error("server probe: WSAStartup failed");
        status.store(ServerStatus::Offline);
        return;
    }
    while (!stop.stop_requested()) {
        const bool reachable = ProbeOnce(task.host, task.fallbackHost, task.port, task.resolveDelay, stop);
        if (stop.stop_requested()) break;
        const ServerStatus now = reachable ? ServerStatus::Online : ServerStatus::Offline;
        if (status.exchange(now) != now) {
            log::Info("login server {}:{} is {}", task.host, task.port, reachable ? "online" : "offline");
        }
        SleepUnlessStopped(stop, reachable ? task.onlineWait : task.offlineWait);
    }
    WSACleanup();
}

}  // namespace launcher
