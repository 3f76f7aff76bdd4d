/*
 * Runs nginx and a Python fault server as Linux processes through the host agent, and talks to
 * them over plain loopback sockets. Both constructors take the same path: settle on a port, write
 * the configuration into the object's scratch folder, spawn the program, then poll the port until
 * it accepts. The fault server is steered afterwards by requests below /__control/, whose replies
 * are read as JSON. The destructors stop the process by the id the spawn returned, and the scratch
 * folder, being a member, is removed after that.
 */
#include "testkit/servers.h"


#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

namespace launcher::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);

std::string LoopbackUrl(int port, std::string_view path) { return fmt::format("http://127.0.0.1:{}{}", port, path); }

bool WaitUntilListening(int port) {
    return WaitFor([&] { return CanConnect(port); }, kStartTimeout);
}

// Started as root (as in a fresh container), nginx runs its workers as the configuration's
// user, nobody when it names none, and nobody may not enter the folder the build lies in
// (a clone below /root): then the workers run as the user that starts nginx.
const std::string& WorkerUserLine() {
    // Asked once per test program, since each question is a host run. The shell prints a line only
    // for uid 0; for another user the output is empty and so is the line, which leaves the
    // configuration without a user directive.
    static const std::string line = [] {
        const HostRun run = RunHost(
            {"/bin/sh", "-c", "if [ \"$(id -u)\" = 0 ]; then echo \"user $(id -un) $(id -gn);\"; fi"});
        const std::size_t end = run.out.find('\n');
        return run.code == 0 ? run.out.substr(0, end) : std::string();
    }();
    return line;
}

// Doubled braces are fmt's escape for literal ones. Logs, pid file and temporary folders all lie
// below dir, so nginx needs no rights on system folders, and "daemon off" keeps the spawned
// process itself as the server.
std::string NginxConfig(const std::string& dir, const std::string& root, int port) {
    return fmt::format(
        "{3}\n"
        "daemon off;\n"
        "worker_processes 1;\n"
        "pid \"{0}/nginx.pid\";\n"
        "error_log \"{0}/error.log\";\n"
        "events {{ worker_connections 256; }}\n"
        "http {{\n"
        "  access_log \"{0}/access.log\";\n"
        "  client_body_temp_path \"{0}/temp/body\";\n"
        "  proxy_temp_path \"{0}/temp/proxy\";\n"
        "  fastcgi_temp_path \"{0}/temp/fastcgi\";\n"
        "  uwsgi_temp_path \"{0}/temp/uwsgi\";\n"
        "  scgi_temp_path \"{0}/temp/scgi\";\n"
        "  default_type application/octet-stream;\n"
        "  server {{\n"
        "    listen 127.0.0.1:{2};\n"
        "    root \"{1}\";\n"
        "  }}\n"
        "}}\n",
        dir, root, port, WorkerUserLine());
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

NginxServer::NginxServer(const std::filesystem::path& root, int port) : dir_("nginx") {
    port_ = port != 0 ? port : FreePort();
    if (port_ == 0) return;
    const std::string dir = UnixPath(dir_.path());
    // nginx creates body, proxy and the others itself but not their parent, so temp must exist
    // before the start.
    std::filesystem::create_directories(dir_ / L"temp");
    WriteFile(dir_ / L"nginx.conf", NginxConfig(dir, UnixPath(root), port_));
    // -e names the error log nginx uses before it has read the configuration, so early failures
    // land in the same file.
    id_ = SpawnHost({"/usr/sbin/nginx", "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"});
    started_ = id_ >= 0 && WaitUntilListening(port_);
}

NginxServer::~NginxServer() { KillHost(id_); }

std::string NginxServer::Url(std::string_view path) const { return LoopbackUrl(port_, path); }

std::string NginxServer::ErrorLog() const { return ReadFile(dir_ / L"error.log"); }

std::string NginxServer::AccessLog() const { return ReadFile(dir_ / L"access.log"); }

FaultServer::FaultServer(const nlohmann::json& rules, int lifetimeSeconds) : dir_("faults") {
    port_ = FreePort();
    if (port_ == 0) return;
    WriteFile(dir_ / L"rules.json", rules.dump());
    id_ = SpawnHost({"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/tools/testserver/fault_server.py",
                     "--port", std::to_string(port_), "--rules", UnixPath(dir_ / L"rules.json"), "--lifetime",
                     std::to_string(lifetimeSeconds)});
    started_ = id_ >= 0 && WaitUntilListening(port_);
}

FaultServer::~FaultServer() { KillHost(id_); }

std::string FaultServer::Url(std::string_view path) const { return LoopbackUrl(port_, path); }

nlohmann::json FaultServer::Control(std::string_view method, std::string_view name) {
    // With exceptions off, an empty or broken reply parses to a discarded value, which is no
    // object; callers test is_object() before they look inside.
    return nlohmann::json::parse(RawHttp(port_, method, fmt::format("/__control/{}", name)).body, nullptr, false);
}

bool FaultServer::SetRules(const nlohmann::json& rules) {
    // The file has to hold the new rules before the reload request is sent.
    WriteFile(dir_ / L"rules.json", rules.dump());
    const nlohmann::json reply = Control("POST", "reload");
    return reply.is_object() && reply.value("ok", false);
}

int FaultServer::Count(const std::string& path) {
    const nlohmann::json counts = Control("GET", "counts");
    if (!counts.is_object() || !counts.contains(path)) return 0;
    return counts[path].get<int>();
}

nlohmann::json FaultServer::Requests() { return Control("GET", "requests"); }

bool FaultServer::ResetCounts() {
    const nlohmann::json reply = Control("POST", "reset");
    return reply.is_object() && reply.value("ok", false);
}

std::string FaultServer::Pattern(std::size_t n, std::size_t offset) {
    std::string bytes;
    bytes.reserve(n > offset ? n - offset : 0);
    // A byte depends only on its position, so a slice equals the same part of the whole body. The
    // i / 256 term makes neighbouring blocks differ: byte 0 is 0, byte 256 is (1792 + 1) % 256 =
    // 1.
    for (std::size_t i = offset; i < n; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
    return bytes;
}

RawResponse RawHttp(int port, std::string_view method, std::string_view path, std::string_view extraHeaders) {
    RawResponse answer;
    const std::string response = ExchangeLoopback(
        port, fmt::format("{} {} HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n{}\r\n", method, path,
                          extraHeaders));
    const auto split = response.find("\r\n\r\n");
    if (split == std::string::npos) return answer;
    answer.head = response.substr(0, split);
    answer.body = response.substr(split + 4);
    const auto space = answer.head.find(' ');
    // In "HTTP/1.1 206 Partial Content" the number starts after the first space, and atoi stops at
    // the next one.
    if (space != std::string::npos) answer.status = std::atoi(answer.head.c_str() + space + 1);
    return answer;
}

std::string RawResponse::Header(std::string_view name) const {
    // The colon belongs to the match, so that "Content" does not find "Content-Length".
    const std::string wanted = Lower(name) + ":";
    // Starting at the first line break skips the status line. The last header has no break after
    // it in head, so end becomes npos there and finishes the loop.
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (Lower(line).rfind(wanted, 0) == 0) {
            std::size_t value = wanted.size();
            while (value < line.size() && line[value] == ' ') ++value;
            return line.substr(value);
        }
        start = end;
    }
    return {};
}

std::string HeaderOf(const nlohmann::json& request, std::string_view name) {
    if (!request.is_object() || !request.contains("headers")) return {};
    for (const auto& pair : request["headers"])
        if (pair.is_array() && pair.size() == 2 && Lower(pair[0].get<std::string>()) == Lower(name))
            return pair[1].get<std::string>();
    return {};
}

}  // namespace launcher::test
