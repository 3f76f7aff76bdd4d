// The Windows side of the host agent: one HTTP/1.0 request per call over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "testkit/testkit.h"

namespace launcher::test {
namespace {

struct WinsockInit {
    WinsockInit() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

// Winsock must be started before any socket call. The function-local static does so once, at the
// first connection.
void EnsureWinsock() { static WinsockInit init; }

// On success the caller owns the socket and must close it; a failed connect closes it here.
SOCKET ConnectLoopback(int port) {
    EnsureWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Takes the number after the last colon, so "host:4711" gives 4711. An unset variable or one
// without a colon gives 0, where no connection succeeds, so requests then come back empty.
int AgentPort() {
    const char* value = std::getenv("LAUNCHER_TESTHOST");
    if (value == nullptr) return 0;
    const std::string text(value);
    const auto colon = text.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
}

// Sends one request and returns the parsed JSON body, or null on any failure.
nlohmann::json Ask(const std::string& method, const std::string& path, const nlohmann::json& body) {
    const std::string payload = body.is_null() ? std::string() : body.dump();
    // HTTP/1.0 without keep-alive: the server's close marks the end of the reply, which the read
    // loop in ExchangeLoopback relies on.
    const std::string request = method + " " + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                "Content-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload;
    const std::string response = ExchangeLoopback(AgentPort(), request);
    const auto split = response.find("\r\n\r\n");
    if (split == std::string::npos) return nullptr;
    // The status line is not examined. With exceptions off, malformed JSON gives a discarded
    // value; callers test is_object(), which is false for that and for null.
    return nlohmann::json::parse(response.substr(split + 4), nullptr, false);
}

}  // namespace

std::string ExchangeLoopback(int port, const std::string& request) {
    std::string response;
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return response;
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[65536];
    for (;;) {
        const int n = recv(s, buffer, sizeof(buffer), 0);
        // 0 means the peer closed, a negative value an error; either way the bytes received so far
        // are returned.
        if (n <= 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
    }
    closesocket(s);
    return response;
}

// Wine maps drive Z: to the Linux root, so "Z:\tmp\a.zip" becomes "/tmp/a.zip". Other drive
// letters stay in the text.
std::string UnixPath(const std::filesystem::path& windowsPath) {
    std::string text = WideToUtf8(windowsPath.native());
    if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':') text.erase(0, 2);
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

HostRun RunHost(const std::vector<std::string>& argv, int timeoutSeconds, const std::string& cwd,
                const std::string& input) {
    nlohmann::json req = {{"argv", argv}, {"timeout", timeoutSeconds}, {"stdin", input}};
    if (!cwd.empty()) req["cwd"] = cwd;
    const nlohmann::json reply = Ask("POST", "/run", req);
    HostRun run;
    // No exit code means the command gave no result: code keeps its default, and err carries the
    // agent's message if there was one.
    if (!reply.is_object() || !reply.contains("code")) {
        if (reply.is_object()) run.err = reply.value("error", "");
        return run;
    }
    run.code = reply["code"].get<int>();
    run.out = reply.value("stdout", "");
    run.err = reply.value("stderr", "");
    return run;
}

// Returns an id for KillHost, or -1 on failure, which KillHost ignores, so cleanup need not check.
int SpawnHost(const std::vector<std::string>& argv, const std::string& cwd) {
    nlohmann::json req = {{"argv", argv}};
    if (!cwd.empty()) req["cwd"] = cwd;
    const nlohmann::json reply = Ask("POST", "/spawn", req);
    return reply.is_object() && reply.contains("id") ? reply["id"].get<int>() : -1;
}

void KillHost(int id) {
    if (id >= 0) Ask("POST", "/kill", {{"id", id}});
}

// 0 means that no port was obtained.
int FreePort() {
    const nlohmann::json reply = Ask("GET", "/port", nullptr);
    return reply.is_object() && reply.contains("port") ? reply["port"].get<int>() : 0;
}

// Only probes for a listener; the connection is closed at once without sending.
bool CanConnect(int port) {
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return false;
    closesocket(s);
    return true;
}

}  // namespace launcher::test
