#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace launcher {

// The outcome of one HTTP request.
struct HttpResult {
    bool ok = false;     // a complete, successful transfer
    std::int32_t status = 0;  // the response's status; 0 when none arrived; 416 also for a refused resume
    std::string error;   // empty on success
};

// Progress of a download: (bytes done, bytes total).
using HttpProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// Each piece of a body once it is in the file: its offset in the file, its bytes. A body
// that starts afresh (a resume the server ignored) starts again at offset 0.
using HttpBodyObserver = std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>;

// How a body is streamed into its file.
struct DownloadOptions {
    std::uint64_t resumeOffset = 0;  // continue the file from here when the server agrees
    std::uint64_t maxSize = 0;       // the file's largest whole size, offset included; 0: no bound
    HttpBodyObserver onBody;         // may be empty
};

// The launcher's HTTP client. Every request is synchronous on the calling thread; a stop
// request ends it promptly with "cancelled".
class IHttpClient {
public:
    IHttpClient() = default;
    IHttpClient(const IHttpClient&) = delete;
    IHttpClient& operator=(const IHttpClient&) = delete;
    virtual ~IHttpClient() = default;

    // Fetches a whole body into memory; maxBytes 0 means no cap.
    virtual HttpResult Get(const std::string& url, std::vector<std::uint8_t>& body, std::stop_token stop,
                           std::uint64_t maxBytes) = 0;

    // Streams a body into a file, continuing at resumeOffset when the server agrees. maxSize
    // bounds the file's whole size (offset included): a longer body fails the transfer and
    // leaves at most maxSize bytes in the file; 0 means no bound.
    virtual HttpResult DownloadToFile(const std::string& url, const std::filesystem::path& dest,
                                      const HttpProgress& progress, std::stop_token stop,
                                      const DownloadOptions& options) = 0;

    HttpResult DownloadToFile(const std::string& url, const std::filesystem::path& dest,
                              const HttpProgress& progress, std::stop_token stop, std::uint64_t resumeOffset,
                              std::uint64_t maxSize) {
        DownloadOptions options;
        options.resumeOffset = resumeOffset;
        options.maxSize = maxSize;
        return DownloadToFile(url, dest, progress, std::move(stop), options);
    }
};

// Never fails: without a session every request answers "no session".
std::unique_ptr<IHttpClient> CreateHttpClient();

}  // namespace launcher
