#include "update/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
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

// The connection and request of one call, shared by the requesting thread and the calls it
// hands to its helper. They close when the last of them lets go, so a handle is never closed
// while a call is about to use it or is using it: a call that a stop left behind finishes on
// a valid handle (by the platform's time-outs at worst) and only then lets it go.
struct RequestHandles {
    RequestHandles() = default;
    ~RequestHandles() {
        if (request != nullptr) WinHttpCloseHandle(request);
        if (connection != nullptr) WinHttpCloseHandle(connection);
    }
    RequestHandles(const RequestHandles&) = delete;
    RequestHandles& operator=(const RequestHandles&) = delete;

    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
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

using Clock = std::chrono::steady_clock;

// One request on its way: its handles, and the helper thread that makes the calls which wait
// on the network. The requesting thread waits for that helper, for the stop request or for
// the deadline its rules imply, so a stop ends the wait at once even where closing a handle
// does not wake a blocked call (Wine's synchronous calls).
struct Exchange {
    Exchange(const std::stop_token& token, const HttpClientTimings& timings)
        : stop(token),
          // Finding and reaching the server, then sending, or waiting for the answer's
          // headers, which Wine already does inside the send.
          sendLimit(timings.resolveTimeout + timings.connectTimeout +
                    std::max(timings.sendTimeout, timings.receiveTimeout)),
          receiveTimeout(timings.receiveTimeout),
          handles(std::make_shared<RequestHandles>()) {}

    std::stop_token stop;
    Clock::duration sendLimit;
    Clock::duration receiveTimeout;
    std::shared_ptr<RequestHandles> handles;
    std::unique_ptr<BlockingCallThread> helper;
};

// How a request ended before its body was read.
struct Opened {
    bool ok = false;
    std::int32_t status = 0;
    std::string error;
};

BlockingOutcome OutcomeOf(BOOL ok) {
    BlockingOutcome outcome;
    outcome.ok = ok != FALSE;
    if (!outcome.ok) outcome.error = static_cast<std::uint32_t>(GetLastError());
    return outcome;
}

// Runs a waiting call through the helper within the deadline; the error text is empty when it
// succeeded. A stop that came first reads "cancelled"; the deadline reads as the platform's
// own time-out.
std::string RunWaiting(Exchange& exchange, std::string_view what, BlockingCallThread::Call call,
                       Clock::duration limit) {
    BlockingOutcome outcome;
    switch (exchange.helper->Run(std::move(call), Clock::now() + limit, outcome)) {
    case HelperWait::Stopped: return "cancelled";
    case HelperWait::TimedOut: return Win32ErrorText(what, ERROR_WINHTTP_TIMEOUT);
    case HelperWait::Done: break;
    }
    if (exchange.stop.stop_requested()) return "cancelled";
    return outcome.ok ? std::string() : Win32ErrorText(what, outcome.error);
}

std::string SendRequest(Exchange& exchange, const std::wstring& headers) {
    return RunWaiting(
        exchange, "send failed",
        [handles = exchange.handles, block = headers] {
            return OutcomeOf(WinHttpSendRequest(handles->request, block.c_str(), static_cast<DWORD>(-1L),
                                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
        },
        exchange.sendLimit);
}

std::string ReceiveResponse(Exchange& exchange) {
    return RunWaiting(
        exchange, "receive failed",
        [handles = exchange.handles] { return OutcomeOf(WinHttpReceiveResponse(handles->request, nullptr)); },
        exchange.receiveTimeout);
}

// Reads the body on the helper, sizing each read by what arrives. While parts come slowly it
// asks how much is there before it reads, so a read returns as data comes: a plain read may
// wait until it has filled its whole room (Wine's does), which would hide a trickle from the
// slow-transfer rule. Once whole platform buffers keep arriving, asking first only costs
// (Wine then reads at most 8 KiB per call), so it reads whole chunks until one is slow again.
class BodyReader {
public:
    explicit BodyReader(std::shared_ptr<RequestHandles> handles) : handles_(std::move(handles)) {}

    BlockingOutcome operator()(std::uint8_t* into, std::uint32_t room) {
        return direct_ ? ReadWhole(into, std::min(room, static_cast<std::uint32_t>(kChunkBytes)))
                       : ReadAvailable(into, room);
    }

private:
    static constexpr DWORD kFullPart = 8192;  // the platform buffer's size under Wine
    static constexpr int kFullPartsBeforeWholeReads = 4;
    static constexpr Clock::duration kSlowRead = std::chrono::milliseconds(100);

    BlockingOutcome ReadAvailable(std::uint8_t* into, std::uint32_t room) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handles_->request, &available)) return OutcomeOf(FALSE);
        BlockingOutcome outcome = OutcomeOf(TRUE);
        if (available == 0) return outcome;
        DWORD read = 0;
        if (!WinHttpReadData(handles_->request, into, std::min<DWORD>(available, room), &read)) return OutcomeOf(FALSE);
        fullParts_ = read >= kFullPart ? fullParts_ + 1 : 0;
        direct_ = fullParts_ >= kFullPartsBeforeWholeReads;
        outcome.bytes = read;
        return outcome;
    }

    BlockingOutcome ReadWhole(std::uint8_t* into, std::uint32_t room) {
        const Clock::time_point start = Clock::now();
        DWORD read = 0;
        if (!WinHttpReadData(handles_->request, into, room, &read)) return OutcomeOf(FALSE);
        if (Clock::now() - start > kSlowRead) {
            direct_ = false;
            fullParts_ = 0;
        }
        BlockingOutcome outcome = OutcomeOf(TRUE);
        outcome.bytes = read;
        return outcome;
    }

    std::shared_ptr<RequestHandles> handles_;
    bool direct_ = false;
    int fullParts_ = 0;
};

void StartBody(Exchange& exchange) { exchange.helper->Stream(BodyReader(exchange.handles)); }

// The next part of the body, at most one chunk, at data; 0 bytes without an error is the end.
struct Chunk {
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    std::string error;
};

// A body that stays silent for the receive time-out fails as the platform's time-out would.
Chunk NextChunk(Exchange& exchange) {
    Chunk chunk;
    BlockingOutcome outcome;
    switch (exchange.helper->Next(Clock::now() + exchange.receiveTimeout, outcome)) {
    case HelperWait::Stopped: chunk.error = "cancelled"; return chunk;
    case HelperWait::TimedOut: chunk.error = Win32ErrorText("read failed", ERROR_WINHTTP_TIMEOUT); return chunk;
    case HelperWait::Done: break;
    }
    if (outcome.bytes == 0) {
        if (!outcome.ok)
            chunk.error = exchange.stop.stop_requested() ? std::string("cancelled")
                                                         : Win32ErrorText("read failed", outcome.error);
        return chunk;
    }
    chunk.data = exchange.helper->data();
    chunk.bytes = std::min(outcome.bytes, static_cast<std::uint32_t>(kChunkBytes));
    return chunk;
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

std::string TooLargeText(std::uint64_t size, std::uint64_t maxSize) {
    return fmt::format("response too large ({} > {})", size, maxSize);
}

// Calls the progress callback and tells how long it took: time the caller spends there (a
// rate limit sleeping) is not the server's slowness.
Clock::duration ReportProgress(const HttpProgress& progress, std::uint64_t done, std::uint64_t total) {
    if (!progress) return {};
    const Clock::time_point start = Clock::now();
    progress(done, total);
    return Clock::now() - start;
}

// The client never throws: whatever escapes a request becomes its error text.
template <typename Request>
HttpResult RunGuarded(Request&& request) {
    HttpResult result;
    try {
        request(result);
    } catch (const std::bad_alloc&) {
        result.ok = false;
        result.error = "out of memory";
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
    } catch (...) {
        result.ok = false;
        result.error = "unexpected failure";
    }
    return result;
}

class WinHttpClient final : public IHttpClient {
public:
    explicit WinHttpClient(const HttpClientTimings& timings);
    ~WinHttpClient() override;

    HttpResult Get(const std::string& url, std::vector<std::uint8_t>& body, std::stop_token stop,
                   std::uint64_t maxBytes) override;
    using IHttpClient::DownloadToFile;
    HttpResult DownloadToFile(const std::string& url, const std::filesystem::path& dest,
                              const HttpProgress& progress, std::stop_token stop,
                              const DownloadOptions& options) override;

private:
    void ApplySessionSettings();
    Opened OpenRequest(const std::string& url, Exchange& exchange, const std::wstring& headers, bool decompress);
    void ReadWholeBody(HttpResult& result, Exchange& exchange, std::vector<std::uint8_t>& body,
                       std::uint64_t maxBytes);
    void StreamToFile(HttpResult& result, Exchange& exchange, const std::filesystem::path& dest,
                      const HttpProgress& progress, const DownloadOptions& options);
    void ReceiveIntoFile(HttpResult& result, Exchange& exchange, DestFile& file, const HttpProgress& progress,
                         const DownloadOptions& options, std::uint64_t done, std::uint64_t expected);

    HINTERNET session_ = nullptr;
    HttpClientTimings timings_;
    HelperPool helpers_;  // reused across requests; an idle helper holds no handle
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
    WinHttpSetTimeouts(session_, static_cast<int>(timings_.resolveTimeout.count()),
                       static_cast<int>(timings_.connectTimeout.count()),
                       static_cast<int>(timings_.sendTimeout.count()),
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
        return opened;
    };
    if (session_ == nullptr) {
        opened.error = "no session";
        return opened;
    }
    CrackedUrl cracked;
    DWORD crackError = 0;
    if (!CrackUrl(url, cracked, crackError)) return fail(Win32ErrorText("bad url", crackError));

    RequestHandles& handles = *exchange.handles;
    handles.connection = WinHttpConnect(session_, cracked.host.c_str(), cracked.port, 0);
    if (handles.connection == nullptr) return fail(Win32ErrorText("connect failed"));
    handles.request = WinHttpOpenRequest(handles.connection, L"GET", cracked.object.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         cracked.secure ? WINHTTP_FLAG_SECURE : 0);
    if (handles.request == nullptr) return fail(Win32ErrorText("open request failed"));
    if (decompress) {
        DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
        WinHttpSetOption(handles.request, WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof(flags));
    }
    exchange.helper = helpers_.Take(exchange.stop);
    if (exchange.helper == nullptr) return fail("helper thread failed");
    if (std::string error = SendRequest(exchange, headers); !error.empty()) return fail(std::move(error));
    if (std::string error = ReceiveResponse(exchange); !error.empty()) return fail(std::move(error));
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(handles.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(Win32ErrorText("status query failed"));
    opened.ok = true;
    opened.status = static_cast<std::int32_t>(status);
    return opened;
}

HttpResult WinHttpClient::Get(const std::string& url, std::vector<std::uint8_t>& body, std::stop_token stop,
                              std::uint64_t maxBytes) {
    return RunGuarded([&](HttpResult& result) {
        Exchange exchange(stop, timings_);
        const Opened opened = OpenRequest(url, exchange, kNoCacheHeaders, true);
        result.status = opened.status;
        if (!opened.ok) {
            result.error = opened.error;
            return;
        }
        ReadWholeBody(result, exchange, body, maxBytes);
    });
}

void WinHttpClient::ReadWholeBody(HttpResult& result, Exchange& exchange, std::vector<std::uint8_t>& body,
                                  std::uint64_t maxBytes) {
    body.clear();
    StartBody(exchange);
    SlowTransferWindow window(timings_.slowTransferWindow, Clock::now());
    for (;;) {
        if (exchange.stop.stop_requested()) {
            result.error = "cancelled";
            return;
        }
        const Chunk chunk = NextChunk(exchange);
        if (!chunk.error.empty()) {
            result.error = chunk.error;
            return;
        }
        if (chunk.bytes == 0) break;
        if (maxBytes != 0 && body.size() + chunk.bytes > maxBytes) {
            result.error = "response too large";
            return;
        }
        body.insert(body.end(), chunk.data, chunk.data + chunk.bytes);
        exchange.helper->Consume(chunk.bytes);
        if (!window.Accept(chunk.bytes, Clock::now())) {
            result.error = "transfer too slow";
            return;
        }
    }
    if (IsSuccessStatus(result.status)) result.ok = true;
    else result.error = fmt::format("http {}", result.status);
}

HttpResult WinHttpClient::DownloadToFile(const std::string& url, const std::filesystem::path& dest,
                                         const HttpProgress& progress, std::stop_token stop,
                                         const DownloadOptions& options) {
    return RunGuarded([&](HttpResult& result) {
        Exchange exchange(stop, timings_);
        const Opened opened = OpenRequest(url, exchange, DownloadHeaders(options.resumeOffset), false);
        result.status = opened.status;
        if (!opened.ok) {
            result.error = opened.error;
            return;
        }
        StreamToFile(result, exchange, dest, progress, options);
    });
}

void WinHttpClient::StreamToFile(HttpResult& result, Exchange& exchange, const std::filesystem::path& dest,
                                 const HttpProgress& progress, const DownloadOptions& options) {
    const std::uint64_t resumeOffset = options.resumeOffset;
    const std::uint64_t maxSize = options.maxSize;
    if (!IsSuccessStatus(result.status)) {
        result.error = fmt::format("http {}", result.status);
        return;
    }
    const HINTERNET request = exchange.handles->request;
    const bool resumed = resumeOffset > 0 && result.status == 206;
    if (resumed && !ContentRangeStartsAt(QueryHeaderString(request, WINHTTP_QUERY_CONTENT_RANGE), resumeOffset)) {
        result.status = 416;
        result.error = "resume offset ignored";
        return;
    }
    const std::uint64_t expected = ContentLengthValue(QueryHeaderString(request, WINHTTP_QUERY_CONTENT_LENGTH));
    const std::uint64_t done = resumed ? resumeOffset : 0;
    // A body announced longer than the file may grow is refused before anything is written.
    if (maxSize != 0 && expected != 0 && (expected > maxSize || done > maxSize - expected)) {
        result.error = TooLargeText(done + expected, maxSize);
        return;
    }
    DestFile file(dest, resumed);
    if (!file.is_open()) {
        result.error = "open dest failed";
        return;
    }
    // A resume the server ignored restarts the count at 0: the caller learns it before the
    // first piece, which may hold the whole body and so look like a continued count.
    if (resumeOffset > 0 && !resumed) ReportProgress(progress, 0, expected);
    ReceiveIntoFile(result, exchange, file, progress, options, done, expected);
}

void WinHttpClient::ReceiveIntoFile(HttpResult& result, Exchange& exchange, DestFile& file,
                                    const HttpProgress& progress, const DownloadOptions& options,
                                    std::uint64_t done, std::uint64_t expected) {
    const std::uint64_t maxSize = options.maxSize;
    std::uint64_t received = 0;
    const std::uint64_t total = expected != 0 ? done + expected : 0;
    StartBody(exchange);
    SlowTransferWindow window(timings_.slowTransferWindow, Clock::now());
    for (;;) {
        if (exchange.stop.stop_requested()) {
            result.error = "cancelled";
            return;
        }
        const Chunk chunk = NextChunk(exchange);
        if (!chunk.error.empty()) {
            result.error = chunk.error;
            return;
        }
        if (chunk.bytes == 0) break;
        // A body without a length, or with a false one, is cut where the file would pass its bound.
        const bool tooLarge = maxSize != 0 && chunk.bytes > maxSize - std::min(done, maxSize);
        const auto kept = static_cast<DWORD>(tooLarge ? maxSize - std::min(done, maxSize) : chunk.bytes);
        if (kept > 0 && !file.Write(chunk.data, kept)) {
            result.error = "write failed";
            return;
        }
        if (kept > 0 && options.onBody) options.onBody(done, chunk.data, kept);
        exchange.helper->Consume(chunk.bytes);
        if (tooLarge) {
            result.error = TooLargeText(done + chunk.bytes, maxSize);
            return;
        }
        done += chunk.bytes;
        window.Exclude(ReportProgress(progress, done, total));
        if (!window.Accept(chunk.bytes, Clock::now())) {
            result.error = "transfer too slow";
            return;
        }
        received += chunk.bytes;
    }
    // Writes go straight to the system, so no buffered bytes are left to flush here.
    if (expected != 0 && received != expected) {
        result.error = fmt::format("truncated body ({}/{})", received, expected);
        return;
    }
    result.ok = true;
}

}  // namespace

std::unique_ptr<IHttpClient> CreateHttpClient(const HttpClientTimings& timings) {
    return std::make_unique<WinHttpClient>(timings);
}

std::unique_ptr<IHttpClient> CreateHttpClient() { return CreateHttpClient(HttpClientTimings{}); }

}  // namespace launcher
