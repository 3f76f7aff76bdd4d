#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "screen/server_probe.h"
#include "testkit/testkit.h"

using launcher::ServerProbe;
using launcher::ServerStatus;
using namespace launcher::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A name the resolver refuses at once, without asking any name server (an empty label).
constexpr const char* kUnresolvable = "login..invalid";

// How long an answer that needs no connect deadline may take on a busy machine: the
// resolution runs on a thread of its own, which takes a moment to start there.
constexpr auto kAnswerWithin = 10s;
// Wine hands even a name the host's resolver refuses at once to its own resolution path,
// which under heavy load has taken longer than that for two such names in a row; what these
// cases check is the status the failure leads to, not how soon.
constexpr auto kUnresolvedWithin = 40s;

// Socket calls fail until WSAStartup has run in the process. Windows counts the calls, so this
// pair does not disturb another startup and cleanup in the same process.
struct WinsockSession {
    WinsockSession() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() { WSACleanup(); }
};

// Owns one TCP handle and closes it at the end of its scope, which also frees its place in a
// peer's queue.
class Socket {
public:
    Socket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    // A copy would close the same handle a second time, perhaps after Windows had given its number
    // to another socket.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return s_; }

private:
    SOCKET s_;
};

// Port and address go into the structure in network byte order, hence htons and htonl.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1 that never accepts on its own; Accept takes what queued.
class Listener {
public:
    // Port 0 lets Windows pick a free port. A given port is for a server that must appear where a
    // probe is already looking.
    explicit Listener(int backlog, int port = 0) {
        sockaddr_in a = Loopback(port);
        // Listening is tried only after a successful bind; ok() is true when both worked.
        ok_ = bind(sock_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(sock_.get(), backlog) == 0;
        int length = sizeof a;
        // With port 0 the number exists only after bind, so it is read back from the socket.
        getsockname(sock_.get(), reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        // Without this, accept in AcceptAll would block once the queue is empty instead of
        // returning INVALID_SOCKET.
        u_long nonBlocking = 1;
        ioctlsocket(sock_.get(), FIONBIO, &nonBlocking);
    }
    bool ok() const { return ok_; }
    std::uint16_t port() const { return port_; }

    // Accepts and closes every connection waiting now; returns how many there were.
    int AcceptAll() {
        int n = 0;
        for (;;) {
            const SOCKET c = accept(sock_.get(), nullptr, nullptr);
            if (c == INVALID_SOCKET) return n;
            closesocket(c);
            ++n;
        }
    }

private:
    Socket sock_;
    bool ok_ = false;
    std::uint16_t port_ = 0;
};

// Connects without blocking; true when the connect completed within the wait.
bool ConnectWithin(SOCKET s, int port, std::chrono::milliseconds wait) {
    // A blocking connect would ignore the wait and hang for as long as the system keeps trying.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in a = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    // WSAEWOULDBLOCK means the connect is under way; another error means it has already failed.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    // The whole wait goes into the microseconds field: 300 ms becomes 300000.
    timeval t{0, static_cast<long>(std::chrono::microseconds(wait).count())};
    // Windows ignores the first argument. A completed connect makes the socket writable, while a
    // failed one is reported in the exception set, which is not watched, so both a failure and a
    // timeout return false.
    return select(0, nullptr, &writable, nullptr, &t) == 1;
}

// Fills a listener's queue until a further connect hangs; the peer then drops new
// connection attempts silently. Returns false when the queue never filled.
bool FillBacklog(int port, std::vector<std::unique_ptr<Socket>>& clients) {
    for (int i = 0; i < 64; ++i) {
        // The clients stay open in the caller's vector, because closing them could free places in
        // the queue. The vector must therefore outlive the probe's attempt.
        clients.push_back(std::make_unique<Socket>());
        if (!ConnectWithin(clients.back()->get(), port, 300ms)) return true;
    }
    return false;
}

// The probe's log lines, written to a file of the test's own.
class LogCapture {
public:
    // The directory is a member, so it exists before the log opens in it, and it is removed only
    // after the destructor body has closed the log.
    LogCapture() : dir_("probe_log") { launcher::log::Open(dir_ / L"launcher.log"); }
    ~LogCapture() { launcher::log::Close(); }
    std::vector<std::string> Lines(const std::string& containing) const {
        std::vector<std::string> out;
        const std::string text = ReadFile(dir_ / L"launcher.log");
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // A last line without a newline still counts: "a\nb" gives "a" and then "b", and start
            // ends past the text.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.find(containing) != std::string::npos) out.push_back(line);
            start = end + 1;
        }
        return out;
    }

private:
    ScratchDir dir_;
};

bool WaitForStatus(const ServerProbe& probe, ServerStatus want, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return probe.status.load() == want; }, timeout);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Members are destroyed in reverse order, so the log closes before Winsock is cleaned up.
class ServerProbeTest : public ::testing::Test {
protected:
    WinsockSession winsock_;
    LogCapture log_;
};

}  // namespace

TEST_F(ServerProbeTest, ListeningServerIsOnlineAndLoggedOnce) {
    Listener server(16);
    ASSERT_TRUE(server.ok());
    ServerProbe probe;
    // With the standard 60-second wait after an online answer, the repeated connects below would
    // not come within 5 seconds.
    probe.SetRetryWaitsForTest(150ms, 150ms);
    EXPECT_EQ(probe.status.load(), ServerStatus::Checking);
    probe.Start("127.0.0.1", "", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Online, kAnswerWithin));
    // Later attempts keep connecting; a lasting state is logged once.
    int connections = 0;
    // AcceptAll empties the queue, so each poll adds only new connections. Four means the first
    // attempt and at least three repeats, which must still leave one log line.
    ASSERT_TRUE(WaitFor([&] { return (connections += server.AcceptAll()) >= 4; }, 5s));
    probe.Stop();
    EXPECT_EQ(probe.status.load(), ServerStatus::Online);
    const auto lines = log_.Lines("login server");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(fmt::format("INFO  login server 127.0.0.1:{} is online", server.port())),
              std::string::npos)
        << lines[0];
}

TEST_F(ServerProbeTest, RefusedPortIsOfflineThenOnlineWhenAServerAppears) {
    const int port = FreePort();
    ServerProbe probe;
    // The second wait applies after a failure. It is short so that the probe soon finds the server
    // that appears; the first is long so that nothing follows the online answer.
    probe.SetRetryWaitsForTest(60s, 200ms);
    const auto start = Clock::now();
    probe.Start("127.0.0.1", "", static_cast<std::uint16_t>(port));
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Offline, 6s));
    std::printf("refused connect answered after %.3f s\n", SecondsSince(start));
    // Repeated failures log nothing more.
    SleepMs(700);
    EXPECT_EQ(log_.Lines("login server").size(), 1u);
    // Takes the very port that refused, so the running probe finds it without a restart.
    Listener server(16, port);
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Online, kAnswerWithin));
    probe.Stop();
    const auto lines = log_.Lines("login server");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(fmt::format("login server 127.0.0.1:{} is offline", port)), std::string::npos);
    EXPECT_NE(lines[1].find(fmt::format("login server 127.0.0.1:{} is online", port)), std::string::npos);
}

TEST_F(ServerProbeTest, SilentPeerIsOfflineAfterTheDeadline) {
    Listener server(1);
    ASSERT_TRUE(server.ok());
    std::vector<std::unique_ptr<Socket>> clients;
    ASSERT_TRUE(FillBacklog(server.port(), clients)) << "the listener's queue never filled";
    ServerProbe probe;
    const auto start = Clock::now();
    probe.Start("127.0.0.1", "", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Offline, 8s));
    const double took = SecondsSince(start);
    // The deadline is 5 seconds. An earlier answer would mean the connect was refused rather than
    // left hanging, so the silent case would not have been tested.
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 7.0);
    const auto stopStart = Clock::now();
    probe.Stop();  // now in the 10-second wait
    EXPECT_LT(SecondsSince(stopStart), 0.5);
    EXPECT_EQ(probe.status.load(), ServerStatus::Offline);
}

TEST_F(ServerProbeTest, StopWhileConnectingReturnsWithinAStep) {
    Listener server(1);
    ASSERT_TRUE(server.ok());
    std::vector<std::unique_ptr<Socket>> clients;
    ASSERT_TRUE(FillBacklog(server.port(), clients));
    ServerProbe probe;
    probe.Start("127.0.0.1", "", server.port());
    // One second into a five-second deadline, the connect is still pending when Stop is called.
    SleepMs(1000);
    const auto stopStart = Clock::now();
    probe.Stop();
    EXPECT_LT(SecondsSince(stopStart), 0.5);
    // A stopped attempt publishes nothing.
    EXPECT_EQ(probe.status.load(), ServerStatus::Checking);
    EXPECT_TRUE(log_.Lines("login server").empty());
}

TEST_F(ServerProbeTest, UnresolvablePrimaryProbesTheFallbackAndNamesThePrimary) {
    Listener server(16);
    ASSERT_TRUE(server.ok());
    ServerProbe probe;
    probe.Start(kUnresolvable, "127.0.0.1", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Online, kUnresolvedWithin));
    EXPECT_EQ(server.AcceptAll(), 1);
    probe.Stop();
    const auto lines = log_.Lines("login server");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(fmt::format("login server {}:{} is online", kUnresolvable, server.port())),
              std::string::npos)
        << lines[0];
}

TEST_F(ServerProbeTest, UnresolvablePrimaryWithoutFallbackIsOffline) {
    Listener server(16);
    ServerProbe probe;
    probe.Start(kUnresolvable, "", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Offline, kUnresolvedWithin));
    probe.Stop();
    EXPECT_EQ(server.AcceptAll(), 0);
    // Both unresolvable: the same.
    probe.Start(kUnresolvable, kUnresolvable, server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Offline, kUnresolvedWithin));
    probe.Stop();
    EXPECT_EQ(server.AcceptAll(), 0);
}

TEST_F(ServerProbeTest, StopDuringASlowNameResolutionReturnsPromptly) {
    Listener server(16);
    ASSERT_TRUE(server.ok());
    const auto resolve = 1500ms;  // a name server that takes its time
    {
        ServerProbe probe;
        probe.SetResolveDelayForTest(resolve);
        probe.Start("127.0.0.1", "127.0.0.1", server.port());
        // Falls inside the 1500 ms resolution, which is still running when the probe is stopped
        // and destroyed.
        SleepMs(300);
        const auto stopStart = Clock::now();
        probe.Stop();
        EXPECT_LT(SecondsSince(stopStart), 0.5);
        EXPECT_EQ(probe.status.load(), ServerStatus::Checking);
    }
    // The resolution ends after the probe has gone, and its answer goes nowhere.
    SleepMs(static_cast<unsigned>(resolve.count()) + 500);
    EXPECT_EQ(server.AcceptAll(), 0);
    EXPECT_TRUE(log_.Lines("login server").empty());

    // A slow answer still counts when no stop comes.
    ServerProbe probe;
    probe.SetResolveDelayForTest(300ms);
    probe.Start("127.0.0.1", "", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Online, 5s));
    probe.Stop();
}

TEST_F(ServerProbeTest, ANameServerThatDoesNotAnswerInTimeEndsTheAttemptOffline) {
    Listener server(16);
    ASSERT_TRUE(server.ok());
    ServerProbe probe;
    probe.SetResolveDelayForTest(120s);  // far past the attempt's deadline
    probe.Start("127.0.0.1", "127.0.0.1", server.port());
    // The answer comes with the attempt's deadline, long before the resolution would.
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Offline, 60s));
    probe.Stop();
    EXPECT_EQ(server.AcceptAll(), 0);
    const auto lines = log_.Lines("login server");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(fmt::format("login server 127.0.0.1:{} is offline", server.port())), std::string::npos)
        << lines[0];
}

TEST_F(ServerProbeTest, HundredsOfAttemptsInARowEachAnswer) {
    // Each attempt resolves a name that fails at once and then the fallback: resolutions
    // that end as soon as they start, one after another, each of which the probe waits for.
    Listener server(64);
    ASSERT_TRUE(server.ok());
    ServerProbe probe;
    probe.SetRetryWaitsForTest(20ms, 20ms);
    probe.Start(kUnresolvable, "127.0.0.1", server.port());
    int connections = 0;
    const bool all = WaitFor([&] { return (connections += server.AcceptAll()) >= 300; }, 180s);
    probe.Stop();
    ASSERT_TRUE(all) << "the probe went quiet after " << connections << " attempts";
    // No attempt ran into its deadline waiting for a resolution.
    const auto lines = log_.Lines("login server");
    ASSERT_EQ(lines.size(), 1u) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_NE(lines[0].find("is online"), std::string::npos) << lines[0];
}

// Other tests rest on these values, such as the 4.9 to 7.0 second window and the single connection
// within the online wait.
TEST(ServerProbeConstants, WaitsAndDeadline) {
    EXPECT_EQ(ServerProbe::kOnlineWait, 60s);
    EXPECT_EQ(ServerProbe::kOfflineWait, 10s);
    EXPECT_EQ(ServerProbe::kAttemptDeadline, 5s);
}

TEST_F(ServerProbeTest, StopDuringTheOnlineWaitReturnsAtOnce) {
    Listener server(16);
    ASSERT_TRUE(server.ok());
    ServerProbe probe;  // the real 60-second wait
    probe.Start("127.0.0.1", "", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Online, kAnswerWithin));
    // Gives the probe time to go from publishing its status to waiting.
    SleepMs(300);
    const auto stopStart = Clock::now();
    probe.Stop();
    EXPECT_LT(SecondsSince(stopStart), 0.5);
    EXPECT_EQ(probe.status.load(), ServerStatus::Online);
    EXPECT_EQ(server.AcceptAll(), 1);  // no second attempt within the wait
    probe.Stop();                      // harmless when nothing runs
}

TEST_F(ServerProbeTest, RestartGoesBackToChecking) {
    Listener server(16);
    ServerProbe probe;
    probe.Start("127.0.0.1", "", server.port());
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Online, kAnswerWithin));
    const int port = FreePort();
    // Start is called here without a Stop, on a probe that is in its online wait.
    probe.Start("127.0.0.1", "", static_cast<std::uint16_t>(port));
    // Not compared with Checking, because the refusal may already have turned the status to
    // Offline.
    EXPECT_NE(probe.status.load(), ServerStatus::Online);
    ASSERT_TRUE(WaitForStatus(probe, ServerStatus::Offline, 6s));
}
