#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "update/http_client.h"
#include "update/manifest.h"

namespace launcher {

struct DownloadProgress {
    std::uint64_t bytesDone = 0;   // bytes counted as present, never above bytesTotal
    std::uint64_t bytesTotal = 0;  // sum of compressedSize over the list
    std::uint32_t filesDone = 0;   // objects finished, successfully or not
    std::uint32_t filesTotal = 0;
};

struct DownloadResult {
    bool ok = false;  // every object succeeded and no stop was requested
    std::uint32_t succeeded = 0;
    std::uint32_t failed = 0;
    std::vector<AssetDesc> failedAssets;  // in the order in which they finished
};

using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

inline constexpr int kDownloadAttempts = 5;
inline constexpr std::uint64_t kProgressReportStep = 524288;  // 512 KiB between unforced reports
inline constexpr std::chrono::milliseconds kRateWindow{200};

// The bytes one 200 ms window may carry at the given rate (its share of a second).
constexpr std::uint64_t RateWindowBudget(std::uint64_t rateLimit) { return rateLimit / 5; }

// Fetches the content objects of one download stage into root / "objects" on several
// worker threads: up to five attempts per object, resumed transfers, one byte rate for the
// whole downloader, verification against the manifest, and a quarantine for content the
// server keeps serving wrongly. Lives for one stage.
class Downloader {
public:
    // client is not owned; rateLimit is in bytes per second, 0 for none.
    Downloader(IHttpClient* client, std::string objectBaseUrl, std::filesystem::path root, std::int32_t workers,
               std::uint64_t rateLimit);
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Blocks until every worker has ended. The callback runs with the progress lock held,
    // never on two workers at once; it may be empty.
    DownloadResult DownloadAll(const std::vector<AssetDesc>& assets, const DownloadProgressCallback& progress,
                               std::stop_token stop);

    // For tests: the unit of the waits between broken transfers (attempt n waits n units).
    void SetRetryWaitUnit(std::chrono::milliseconds unit) { retryWaitUnit_ = unit; }
    // For tests: the bytes the rate limit has been charged for so far.
    std::uint64_t ChargedBytes() const { return charged_.load(); }

private:
    struct Stage;
    struct Transfer;
    class PresentObjects;

    bool DownloadOne(const AssetDesc& asset, const DownloadProgressCallback& progress, std::stop_token stop,
                     const PresentObjects& present);
    bool CreateEmptyObject(const AssetDesc& asset, const std::filesystem::path& object,
                           const DownloadProgressCallback& progress);
    void WorkerLoop(Stage& stage, const DownloadProgressCallback& progress, std::stop_token stop);
    void ReportProgress(const DownloadProgressCallback& progress, bool force);
    void Throttle(std::uint64_t bytes, std::stop_token stop);

    void CountUpTo(Transfer& transfer, std::uint64_t target);
    void Uncount(Transfer& transfer);
    void DiscardPart(const AssetDesc& asset, const std::filesystem::path& object, std::uint64_t size,
                     Transfer& transfer);
    bool Unverified(const AssetDesc& asset, const std::string& url, int status, std::uint64_t size,
                    bool noMemory) const;
    void Quarantine(const AssetDesc& asset, const std::filesystem::path& object, std::uint64_t size);
    void WaitBeforeRetry(int attempt, std::stop_token stop) const;

    IHttpClient* client_;
    std::string objectBaseUrl_;
    std::filesystem::path root_;
    std::int32_t workers_;
    std::uint64_t rateLimit_;
    std::chrono::milliseconds retryWaitUnit_{1000};

    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::uint32_t> filesDone_{0};
    std::atomic<std::uint64_t> lastReportedBytes_{0};
    std::atomic<std::uint64_t> charged_{0};
    std::uint64_t bytesTotal_ = 0;
    std::uint32_t filesTotal_ = 0;

    std::mutex progressMutex_;
    std::mutex throttleMutex_;
    std::chrono::steady_clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
};

}  // namespace launcher
