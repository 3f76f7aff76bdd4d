#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "update/http_client.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/patch_plan.h"
#include "update/scan_cache.h"

namespace launcher {

struct DownloadProgress;
struct LauncherSelfFiles;
class FolderListings;
class FolderWalk;

// What main hands to the patch service.
struct PatchConfig {
    std::filesystem::path dataRoot;         // the installation folder
    std::filesystem::path stagingDir;       // engine\launcher\tmp: objects and apply.journal
    std::filesystem::path launcherExePath;  // the running launcher executable
    std::string manifestUrl;
    std::string publicKey;  // empty: no manifest is accepted
    std::string defaultExecutable = "Game.exe";
    std::int32_t downloadWorkers = 4;
    std::int64_t downloadRateLimit = 0;  // bytes per second, 0 = unlimited
};

enum class PatchState : std::int32_t {
    Idle = 0,
    Recovering = 1,
    FetchingManifest = 2,
    Scanning = 3,
    Diffing = 4,
    Downloading = 5,
    Applying = 6,
    UpToDate = 7,
    Failed = 8,
    Cancelled = 9,
};

// The published status, copied out whole.
struct PatchStatus {
    PatchState state = PatchState::Idle;
    float progress = 0.0f;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    double speed = 0.0;       // bytes per second, smoothed
    double etaSeconds = 0.0;  // remaining download time
    std::uint32_t fileIndex = 0;
    std::uint32_t fileCount = 0;
    std::string text = "Hazır";
    std::string lastError;  // the text of this run's Failed state
    std::string build;      // the accepted manifest's build text
    bool busy = false;
};

// Hooks that let tests reach states that are slow or hard to provoke for real.
struct PatchTestHooks {
    // Replaces the volume's free-space query: false = the query failed.
    std::function<bool(const std::filesystem::path& folder, std::uint64_t& available)> freeSpace;
    // The downloader's wait unit between attempts; 0 keeps its own.
    std::chrono::milliseconds downloadRetryUnit{0};
    // Makes the next Start fail to create its worker thread.
    bool failThreadStart = false;
    // Runs on the worker after each apply progress report (done, total).
    std::function<void(std::uint32_t, std::uint32_t)> afterApplyProgress;
    // Runs on a scan thread after each file the scan hashed (files done so far).
    std::function<void(std::uint32_t)> afterScanHash;
    // Replaces the steady clock (nanoseconds) that the download speed estimate reads.
    std::function<std::int64_t()> speedClock;
    // Handed to the run's installer (recovery and apply alike).
    ApplyTestHooks apply;
};

// Runs at most one update run at a time on a worker thread and publishes its status.
class PatchService {
public:
    explicit PatchService(PatchConfig config);
    ~PatchService();
    PatchService(const PatchService&) = delete;
    PatchService& operator=(const PatchService&) = delete;

    // Starts a run unless one is in progress; repair ignores the manifest and scan caches.
    void Start(bool repair);
    void RequestStop();
    // Requests a stop and waits for the worker thread to end.
    void Join();

    PatchStatus GetStatus() const;
    std::string GetExecutable() const;
    // Whether the installation looks playable without an update.
    bool IsGameInstalled() const;
    // The one-shot message for a warning box; empty when there is none.
    std::string TakeNotice();

    void SetTestHooks(PatchTestHooks hooks) { hooks_ = std::move(hooks); }

    std::atomic<bool> idle{true};
    std::atomic<bool> upToDate{false};
    std::atomic<bool> manifestUnavailable{false};
    std::atomic<bool> launcherUpdateStaged{false};  // never cleared once raised
    std::atomic<std::uint64_t> rateLimit{0};

    // The status setters the pipeline reports through.
    void SetStage(PatchState state, const std::string& text);
    void ResetProgress();
    void SetFinal(PatchState state, const std::string& text);
    void SetFinalWithNotice(PatchState state, const std::string& text);
    void OnDownloadProgress(const DownloadProgress& progress);
    // The same with the steady clock's reading given, in nanoseconds.
    void OnDownloadProgressAt(const DownloadProgress& progress, std::int64_t nowNs);
    void OnApplyProgress(std::uint32_t done, std::uint32_t total);

    std::string FindRunningClients(const std::vector<AssetDesc>& assets) const;

private:
    static void WorkerThreadEntry(PatchService* service, std::stop_token stop, bool repair);
    void RunWorker(std::stop_token stop, bool repair);
    void Execute(std::stop_token stop, bool repair);

    // The stages of a run; each answers false once it has set the run's final state.
    bool CheckWritable();
    bool RecoverHalfDoneApply(const Installer& installer);
    bool ObtainManifest(std::stop_token stop, bool repair, Manifest& manifest);
    bool LoadCachedManifest(Manifest& manifest);
    bool FetchManifest(std::stop_token stop, Manifest& manifest);
    bool AcceptManifest(const Manifest& manifest);
    void ScanDownloadApply(std::stop_token stop, bool repair, const Installer& installer, const Manifest& manifest,
                           FolderWalk& walk);
    bool ScanInstalled(std::stop_token stop, bool repair, const Manifest& manifest, const LauncherSelfFiles& self,
                       InstalledState& installed, ScanCache& newCache, FolderWalk& walk, FolderListings& listings);
    bool PrepareDownload(const PatchPlan& plan);
    bool DownloadObjects(std::stop_token stop, const Manifest& manifest, const PatchPlan& plan);
    void ApplyChanges(const Installer& installer, const Manifest& manifest, const PatchPlan& plan,
                      const LauncherSelfFiles& self, ScanCache& newCache);
    bool QueryFreeSpace(std::uint64_t& available) const;
    void WaitBeforeAttempt(int attempt, std::stop_token stop) const;

    std::filesystem::path dataRoot_;
    std::filesystem::path stagingDir_;
    std::filesystem::path launcherExePath_;
    std::string manifestUrl_;
    std::string publicKey_;
    std::string defaultExecutable_;
    std::int32_t downloadWorkers_;
    std::int64_t downloadRateLimit_;

    std::unique_ptr<IHttpClient> http_;
    mutable std::mutex mutex_;
    PatchStatus status_;
    std::string executable_;
    std::string notice_;
    std::int64_t lastSampleTime_ = 0;
    std::uint64_t lastSampleBytes_ = 0;
    bool samplerStarted_ = false;

    PatchTestHooks hooks_;
    std::jthread worker_;
};

// The pipeline's helpers.
bool IsDirectoryWritable(const std::filesystem::path& folder);
bool ReadFileCapped(const std::filesystem::path& path, std::uint64_t cap, std::vector<std::uint8_t>& bytes);
std::string DescribeApplyError(const ApplyResult& result);
std::string DescribeDownloadFailure(const std::vector<AssetDesc>& failed);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsPathIgnoreCase(const std::vector<AssetDesc>& assets, std::string_view path);
// listings: folders the scan listed, when nothing was changed since.
void CleanupAfterApply(const std::filesystem::path& installDir, const Manifest& manifest,
                       const FolderListings* listings = nullptr);

// Whether a cached manifest written at mtime may stand in for a fetch at now (both Windows
// file times): at most 30 s old and not from the future.
bool IsManifestCacheFresh(std::uint64_t now, std::uint64_t mtime);

// The disk-space refusal's text for the bytes required.
std::string DiskSpaceText(std::uint64_t required);

inline constexpr std::uint64_t kManifestCap = 33554432;      // 32 MiB
inline constexpr std::uint64_t kSignatureCap = 4096;
inline constexpr std::uint64_t kManifestCacheMaxAge = 300000000;  // 30 s in 100 ns units
inline constexpr int kManifestAttempts = 3;
inline constexpr std::chrono::milliseconds kAttemptWaitSlice{200};
inline constexpr std::uint64_t kDiskHeadroom = 67108864;  // 64 MiB

}  // namespace launcher
