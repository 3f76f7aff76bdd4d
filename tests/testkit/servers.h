#pragma once

// The HTTP servers the network tests talk to, each on a 127.0.0.1 port of its own, started
// through the host agent and stopped when the object goes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "testkit/testkit.h"

namespace launcher::test {

// Debian's nginx serving a folder as it is: whole bodies, ranges with 206 and Content-Range,
// 416 for an unsatisfiable range, 404 for what is missing.
class NginxServer {
public:
    // On a free port unless one is given.
    explicit NginxServer(const std::filesystem::path& root, int port = 0);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path (which starts with '/').
    std::string Url(std::string_view path) const;
    // nginx's own error log, for a failure message.
    std::string ErrorLog() const;
    // nginx's access log: one line per request served.
    std::string AccessLog() const;

private:
    ScratchDir dir_;
    int port_ = 0;
    int id_ = -1;
    bool started_ = false;
};

// The project's own misbehaving server (tools/testserver/fault_server.py, whose head
// documents the rules). Rules map a path to a behaviour, for example
//   {"/obj": {"pattern": 100000, "drop_after": 5000}}
// or a list of behaviours for the first, second, ... request to that path.
class FaultServer {
public:
    explicit FaultServer(const nlohmann::json& rules = nlohmann::json::object(), int lifetimeSeconds = 300);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    std::string Url(std::string_view path) const;

    // Replaces every rule (counts, and with them sequences, start again from zero); true once
    // the server uses the new ones.
    bool SetRules(const nlohmann::json& rules);
    // Requests per path since the start or the last ResetCounts; 0 for a path never asked for.
    int Count(const std::string& path);
    // Every request so far: [{"path": ..., "headers": [[name, value], ...]}, ...].
    nlohmann::json Requests();
    bool ResetCounts();

    // The bytes of a {"pattern": n} body, or its slice from offset on.
    static std::string Pattern(std::size_t n, std::size_t offset = 0);

private:
    nlohmann::json Control(std::string_view method, std::string_view name);

    ScratchDir dir_;
    int port_ = 0;
    int id_ = -1;
    bool started_ = false;
};

// One HTTP/1.0 exchange with a server on 127.0.0.1 over a plain socket, independent of the
// client under test. extraHeaders are whole lines ("Range: bytes=5-\r\n"). status is 0 when
// no answer came back.
struct RawResponse {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
    // A response header's value (name compared case-insensitively); empty when absent.
    std::string Header(std::string_view name) const;
};
RawResponse RawHttp(int port, std::string_view method, std::string_view path, std::string_view extraHeaders = {});

// A header's value in a FaultServer request record (names compared case-insensitively);
// empty when the request did not carry it.
std::string HeaderOf(const nlohmann::json& request, std::string_view name);

}  // namespace launcher::test
