#include "screen/server_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "core/log.h"
#include "core/stop_wait.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSelectStep = std::chrono::milliseconds(100);

// IPv4 stream addresses for a host; null when it does not resolve.
addrinfo* Resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string service = std::to_string(port);
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) return nullptr;
    return result;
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

bool ConnectOne(const addrinfo& address, Clock::time_point deadline, const std::stop_token& stop) {
    const SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return false;
    bool reachable = false;
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == 0) {
        if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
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
               const std::stop_token& stop) {
    const auto deadline = Clock::now() + ServerProbe::kAttemptDeadline;
    addrinfo* addresses = Resolve(host, port);
    if (addresses == nullptr && !fallbackHost.empty()) addresses = Resolve(fallbackHost, port);
    if (addresses == nullptr) return false;
    bool reachable = false;
    for (const addrinfo* a = addresses; a != nullptr && !reachable; a = a->ai_next) {
        if (stop.stop_requested()) break;
        reachable = ConnectOne(*a, deadline, stop);
    }
    freeaddrinfo(addresses);
    return reachable;
}

}  // namespace

ServerProbe::~ServerProbe() { Stop(); }

void ServerProbe::Start(const std::string& host, const std::string& fallbackHost, std::uint16_t port) {
    Stop();
    status.store(ServerStatus::Checking);
    thread_ = std::jthread([this, task = Task{host, fallbackHost, port, onlineWait_, offlineWait_}](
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

void ServerProbe::Run(std::stop_token stop, Task task) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        log::Error("server probe: WSAStartup failed");
        status.store(ServerStatus::Offline);
        return;
    }
    while (!stop.stop_requested()) {
        const bool reachable = ProbeOnce(task.host, task.fallbackHost, task.port, stop);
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
