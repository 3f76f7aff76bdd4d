#include "update/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/stop_wait.h"
#include "core/text.h"
#include "update/blocking_call.h"
#include "update/http_client_timings.h"
#include "update/http_transfer.h"

namespace launcher {
namespace {

constexpr wchar_t kUserAgent[] = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) GameLauncher/1.0";
constexpr int kResolveTimeoutMs = 5000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 60000;
constexpr DWORD kConnectionsPerServer = 16;
constexpr std::size_t kChunkBytes = 65536;
constexpr DWORD kHostRoom = 256;
constexpr DWORD kPathRoom = 4096;
constexpr DWORD kQueryRoom = 2048;
constexpr wchar_t kNoCacheHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr wchar_t kIdentityHeader[] = L"Accept-Encoding: identity\r\n";

std::string Win32ErrorText(std::string_view text, unsigned long code) {
    return fmt::format("{} (win32 {})", text, code);
}

// Must be called right after the failing call, before anything else can touch the last error.
std::string Win32ErrorText(std::string_view text) { return Win32ErrorText(text, GetLastError()); }

bool IsSuccessStatus(std::int32_t status) { return status >= 200 && status <= 299; }

std::wstring QueryHeaderString(HINTERNET request, DWORD header) {
    DWORD bytes = 0;
    if (WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                            WINHTTP_NO_HEADER_INDEX))
        return {};
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    value.resize(bytes / sizeof(wchar_t));
    return value;
}

// The connection and request of one call. Closing them makes a WinHTTP call blocked on them
// (connect, send, a silent receive) return on Windows; the requesting thread closes them as
// soon as it sees a stop, while a call it left behind on the helper may still hold them.
class RequestHandles {
public:
    RequestHandles() = default;
    ~RequestHandles() { CloseBoth(); }
    RequestHandles(const RequestHandles&) = delete;
    RequestHandles& operator=(const RequestHandles&) = delete;

    void KeepConnection(HINTERNET handle) { Keep(connection_, handle); }
    void KeepRequest(HINTERNET handle) { Keep(request_, handle); }

    // Null once closed.
    HINTERNET connection() {
        std::lock_guard lock(mutex_);
        return connection_;
    }
    HINTERNET request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

    void CloseBoth() {
        std::pair<HINTERNET, HINTERNET> taken;
        {
            std::lock_guard lock(mutex_);
            taken = {std::exchange(request_, nullptr), std::exchange(connection_, nullptr)};
        }
        if (taken.first != nullptr) WinHttpCloseHandle(taken.first);
        if (taken.second != nullptr) WinHttpCloseHandle(taken.second);
    }

private:
    void Keep(HINTERNET& slot, HINTERNET handle) {
        std::lock_guard lock(mutex_);
        slot = handle;
    }

    SlimMutex mutex_;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
};

// The parts of an address that a request needs.
struct CrackedUrl {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // path and query
};

// On failure, error receives the system error that the split left.
bool CrackUrl(const std::string& url, CrackedUrl& out, DWORD& error) {
    const std::wstring wide = Utf8ToWide(url);
    std::array<wchar_t, kHostRoom> host{};
    std::array<wchar_t, kPathRoom> path{};
    std::array<wchar_t, kQueryRoom> query{};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = kHostRoom;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = kPathRoom;
    parts.lpszExtraInfo = query.data();
    parts.dwExtraInfoLength = kQueryRoom;
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        error = GetLastError();
        return false;
    }
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out.host.assign(host.data(), parts.dwHostNameLength);
    out.port = parts.nPort;
    out.object.assign(path.data(), parts.dwUrlPathLength);
    out.object.append(query.data(), parts.dwExtraInfoLength);
    return true;
}

// One request on its way: its handles, and the helper thread that makes the calls which wait
// on the network. The requesting thread waits for that helper or for the stop request, so a
// stop ends the wait at once even where closing the handles does not wake the blocked call.
// The helper takes the request handle only when it makes its call, and shares the handles so
// that a call left behind on a stop never meets a handle that is gone, only a closed one.
struct Exchange {
    explicit Exchange(const std::stop_token& token)
        : stop(token), handles(std::make_shared<RequestHandles>()), calls(token) {}

    std::stop_token stop;
    std::shared_ptr<RequestHandles> handles;
    BlockingCallThread calls;  // last: told to quit before the handles close
};

// How a request ended before its body was read.
struct Opened {
    bool ok = false;
    std::int32_t status = 0;
    std::string error;
};

BlockingCallThread::Outcome OutcomeOf(BOOL ok) {
    BlockingCallThread::Outcome outcome;
    outcome.ok = ok != FALSE;
    if (!outcome.ok) outcome.error = static_cast<std::uint32_t>(GetLastError());
    return outcome;
}

// A call on the request, made on the helper with the handle as it is at that moment.
template <typename RequestCall>
BlockingCallThread::Call OnRequest(const std::shared_ptr<RequestHandles>& handles, RequestCall call) {
    return [handles, call](std::uint8_t* buffer) {
        HINTERNET request = handles->request();
        if (request == nullptr) return BlockingCallThread::Outcome{false, ERROR_WINHTTP_OPERATION_CANCELLED, 0};
        return call(request, buffer);
    };
}

// Runs a waiting call through the helper; the error text is empty when it succeeded. A stop
// that came first, or a failure that a stop provoked by closing the handles, reads "cancelled".
std::string RunWaiting(Exchange& exchange, std::string_view what, BlockingCallThread::Call call,
                       std::uint32_t* bytes = nullptr) {
    const std::optional<BlockingCallThread::Outcome> outcome = exchange.calls.Run(std::move(call));
    if (!outcome || exchange.stop.stop_requested()) {
        // Wakes a call left blocked on the helper, where the platform allows.
        exchange.handles->CloseBoth();
        return "cancelled";
    }
    if (bytes != nullptr) *bytes = outcome->bytes;
    return outcome->ok ? std::string() : Win32ErrorText(what, outcome->error);
}

std::string SendRequest(Exchange& exchange, const std::wstring& headers) {
    return RunWaiting(exchange, "send failed",
                      OnRequest(exchange.handles, [block = headers](HINTERNET request, std::uint8_t*) {
                          return OutcomeOf(WinHttpSendRequest(request, block.c_str(), static_cast<DWORD>(-1L),
                                                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
                      }));
}

std::string ReceiveResponse(Exchange& exchange) {
    return RunWaiting(exchange, "receive failed", OnRequest(exchange.handles, [](HINTERNET request, std::uint8_t*) {
                          return OutcomeOf(WinHttpReceiveResponse(request, nullptr));
                      }));
}

// The next part of the body, in the helper's buffer; 0 bytes without an error is the end.
struct Chunk {
    std::uint32_t bytes = 0;
    std::string error;
};

// Waits until part of the body has arrived and reads what is there, at most one chunk. Asking
// how much is there first makes the read return as data comes: a plain read may wait until it
// has filled the whole chunk (Wine's does), which would hide a trickle from the slow-transfer
// rule and a silent server from the stop test between chunks.
BlockingCallThread::Outcome ReadAvailable(HINTERNET request, std::uint8_t* buffer) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return OutcomeOf(FALSE);
    BlockingCallThread::Outcome outcome = OutcomeOf(TRUE);
    if (available == 0) return outcome;
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer, std::min(available, static_cast<DWORD>(kChunkBytes)), &read))
        return OutcomeOf(FALSE);
    outcome.bytes = read;
    return outcome;
}

Chunk ReadChunk(Exchange& exchange) {
    Chunk chunk;
    chunk.error = RunWaiting(exchange, "read failed", OnRequest(exchange.handles, ReadAvailable), &chunk.bytes);
    if (!chunk.error.empty()) chunk.bytes = 0;
    return chunk;
}

class WinHttpClient final : public IHttpClient {
public:
    explicit WinHttpClient(const HttpClientTimings& timings);
    ~WinHttpClient() override;

    HttpResult Get(const std::string& url, std::vector<std::uint8_t>& body, std::stop_token stop,
                   std::uint64_t maxBytes) override;
    HttpResult DownloadToFile(const std::string& url, const std::filesystem::path& dest,
                              const HttpProgress& progress, std::stop_token stop,
                              std::uint64_t resumeOffset, std::uint64_t maxSize) override;

private:
    void ApplySessionSettings();
    Opened OpenRequest(const std::string& url, Exchange& exchange, const std::wstring& headers, bool decompress);

    HINTERNET session_ = nullptr;
    HttpClientTimings timings_;
};

WinHttpClient::WinHttpClient(const HttpClientTimings& timings) : timings_(timings) {
    session_ = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_ != nullptr) ApplySessionSettings();
}

WinHttpClient::~WinHttpClient() {
    if (session_ != nullptr) WinHttpCloseHandle(session_);
}

// Every setting is a wish: a platform that refuses one still serves requests.
void WinHttpClient::ApplySessionSettings() {
    WinHttpSetTimeouts(session_, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs,
                       static_cast<int>(timings_.receiveTimeout.count()));
    DWORD fastFallback = TRUE;
    WinHttpSetOption(session_, WINHTTP_OPTION_IPV6_FAST_FALLBACK, &fastFallback, sizeof(fastFallback));
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
    }
    DWORD connections = kConnectionsPerServer;
    WinHttpSetOption(session_, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof(connections));
    WinHttpSetOption(session_, WINHTTP_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof(connections));
}

Opened WinHttpClient::OpenRequest(const std::string& url, Exchange& exchange, const std::wstring& headers,
                                  bool decompress) {
    Opened opened;
    const auto fail = [&](std::string error) {
        opened.error = exchange.stop.stop_requested() ? std::string("cancelled") : std::move(error);
        exchange.handles->CloseBoth();
        return opened;
    };
    if (session_ == nullptr) {
        opened.error = "no session";
        return opened;
    }
    CrackedUrl cracked;
    DWORD crackError = 0;
    if (!CrackUrl(url, cracked, crackError)) return fail(Win32ErrorText("bad url", crackError));

    HINTERNET connection = WinHttpConnect(session_, cracked.host.c_str(), cracked.port, 0);
    if (connection == nullptr) return fail(Win32ErrorText("connect failed"));
    exchange.handles->KeepConnection(connection);

    HINTERNET request = WinHttpOpenRequest(exchange.handles->connection(), L"GET", cracked.object.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           cracked.secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) return fail(Win32ErrorText("open request failed"));
    exchange.handles->KeepRequest(request);

    if (decompress) {
        DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
        WinHttpSetOption(exchange.handles->request(), WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof(flags));
    }
    if (std::string error = SendRequest(exchange, headers); !error.empty()) return fail(std::move(error));
    if (std::string error = ReceiveResponse(exchange); !error.empty()) return fail(std::move(error));
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(exchange.handles->request(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(Win32ErrorText("status query failed"));
    opened.ok = true;
    opened.status = static_cast<std::int32_t>(status);
    return opened;
}

HttpResult WinHttpClient::Get(const std::string& url, std::vector<std::uint8_t>& body, std::stop_token stop,
                              std::uint64_t maxBytes) {
    HttpResult result;
    Exchange exchange(stop);
    const Opened opened = OpenRequest(url, exchange, kNoCacheHeaders, true);
    result.status = opened.status;
    if (!opened.ok) {
        result.error = opened.error;
        return result;
    }
    body.clear();
    for (;;) {
        if (stop.stop_requested()) {
            result.error = "cancelled";
            return result;
        }
        const Chunk chunk = ReadChunk(exchange);
        if (!chunk.error.empty()) {
            result.error = chunk.error;
            return result;
        }
        if (chunk.bytes == 0) break;
        if (maxBytes != 0 && body.size() + chunk.bytes > maxBytes) {
            result.error = "response too large";
            return result;
        }
        body.insert(body.end(), exchange.calls.buffer(), exchange.calls.buffer() + chunk.bytes);
    }
    if (IsSuccessStatus(result.status)) result.ok = true;
    else result.error = fmt::format("http {}", result.status);
    return result;
}

// The destination of a download, open for writing while others may read and write it too.
class DestFile {
public:
    DestFile(const std::filesystem::path& path, bool append) {
        handle_ = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~DestFile() {
        if (is_open()) CloseHandle(handle_);
    }
    DestFile(const DestFile&) = delete;
    DestFile& operator=(const DestFile&) = delete;

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool Write(const std::uint8_t* data, DWORD size) {
        DWORD written = 0;
        return WriteFile(handle_, data, size, &written, nullptr) && written == size;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::wstring DownloadHeaders(std::uint64_t resumeOffset) {
    return std::wstring(kIdentityHeader) + kNoCacheHeaders + L"Range: bytes=" + std::to_wstring(resumeOffset) +
           L"-\r\n";
}

HttpResult WinHttpClient::DownloadToFile(const std::string& url, const std::filesystem::path& dest,
                                         const HttpProgress& progress, std::stop_token stop,
                                         std::uint64_t resumeOffset, std::uint64_t maxSize) {
    (void)maxSize;  // not enforced yet
    HttpResult result;
    Exchange exchange(stop);
    const Opened opened = OpenRequest(url, exchange, DownloadHeaders(resumeOffset), false);
    result.status = opened.status;
    if (!opened.ok) {
        result.error = opened.error;
        return result;
    }
    if (!IsSuccessStatus(result.status)) {
        result.error = fmt::format("http {}", result.status);
        return result;
    }
    const bool resumed = resumeOffset > 0 && result.status == 206;
    if (resumed && !ContentRangeStartsAt(QueryHeaderString(exchange.handles->request(), WINHTTP_QUERY_CONTENT_RANGE),
                                         resumeOffset)) {
        result.status = 416;
        result.error = "resume offset ignored";
        return result;
    }
    DestFile file(dest, resumed);
    if (!file.is_open()) {
        result.error = "open dest failed";
        return result;
    }
    const std::uint64_t expected =
        ContentLengthValue(QueryHeaderString(exchange.handles->request(), WINHTTP_QUERY_CONTENT_LENGTH));
    std::uint64_t received = 0;
    std::uint64_t done = resumed ? resumeOffset : 0;
    const std::uint64_t total = expected != 0 ? done + expected : 0;
    SlowTransferWindow window(timings_.slowTransferWindow, SlowTransferWindow::Clock::now());
    for (;;) {
        if (stop.stop_requested()) {
            result.error = "cancelled";
            return result;
        }
        const Chunk chunk = ReadChunk(exchange);
        if (!chunk.error.empty()) {
            result.error = chunk.error;
            return result;
        }
        if (chunk.bytes == 0) break;
        if (!file.Write(exchange.calls.buffer(), chunk.bytes)) {
            result.error = "write failed";
            return result;
        }
        done += chunk.bytes;
        if (progress) progress(done, total);
        if (!window.Accept(chunk.bytes, SlowTransferWindow::Clock::now())) {
            result.error = "transfer too slow";
            return result;
        }
        received += chunk.bytes;
    }
    // Writes go straight to the system, so no buffered bytes are left to flush here.
    if (expected != 0 && received != expected) {
        result.error = fmt::format("truncated body ({}/{})", received, expected);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace

std::unique_ptr<IHttpClient> CreateHttpClient(const HttpClientTimings& timings) {
    return std::make_unique<WinHttpClient>(timings);
}

std::unique_ptr<IHttpClient> CreateHttpClient() { return CreateHttpClient(HttpClientTimings{}); }

}  // namespace launcher
