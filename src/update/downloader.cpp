#include "update/downloader.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/stop_wait.h"
#include "core/text.h"
#include "update/atomic_write.h"
#include "update/hashing.h"
#include "update/object_store.h"
#include "update/url.h"

namespace launcher {
namespace {

constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
constexpr std::chrono::milliseconds kRetryWaitSlice{250};

// 0 when the file is missing, its size, or kUnknownSize when it cannot be read.
std::uint64_t PartSize(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return 0;
    if (ec) return kUnknownSize;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? kUnknownSize : static_cast<std::uint64_t>(size);
}

std::string ReceivedDigest(const AssetDesc& asset, const std::filesystem::path& object) {
    if (asset.lz4) return {};
    Digest digest{};
    return HashFileBlake3(object, digest) ? DigestToHex(digest) : std::string();
}

// Runs one step for an object; an exception is logged and reads as a failure.
template <typename Step>
bool Guarded(const AssetDesc& asset, Step step) {
    try {
        return step();
    } catch (const std::exception& e) {
        log::Error("indirme istisnasi: {} ({})", asset.path, e.what());
    } catch (...) {
        log::Error("indirme istisnasi: {}", asset.path);
    }
    return false;
}

}  // namespace

// The work list shared by the workers of one DownloadAll.
struct Downloader::Stage {
    explicit Stage(const std::vector<AssetDesc>& list) : assets(list) {}
    const std::vector<AssetDesc>& assets;
    std::atomic<std::uint64_t> next{0};
    std::mutex resultMutex;
    DownloadResult result;
};

// What one object's attempts remember: how many of its bytes bytesDone_ includes, and the
// size of the last complete transfer that failed verification.
struct Downloader::Transfer {
    std::uint64_t compressedSize = 0;
    std::uint64_t counted = 0;
    std::uint64_t badSize = kUnknownSize;
};

Downloader::Downloader(IHttpClient* client, std::string objectBaseUrl, std::filesystem::path root,
                       std::int32_t workers, std::uint64_t rateLimit)
    : client_(client),
      objectBaseUrl_(std::move(objectBaseUrl)),
      root_(std::move(root)),
      workers_(workers),
      rateLimit_(rateLimit),
      windowStart_(std::chrono::steady_clock::now()) {}

DownloadResult Downloader::DownloadAll(const std::vector<AssetDesc>& assets, const DownloadProgressCallback& progress,
                                       std::stop_token stop) {
    bytesDone_.exchange(0);
    lastReportedBytes_.exchange(0);
    filesDone_.exchange(0);
    filesTotal_ = static_cast<std::uint32_t>(assets.size());
    bytesTotal_ = 0;
    if (assets.empty()) {
        DownloadResult empty;
        empty.ok = true;
        return empty;
    }
    for (const AssetDesc& asset : assets) bytesTotal_ += asset.compressedSize;
    std::error_code ec;
    std::filesystem::create_directories(ObjectFolder(root_), ec);

    Stage stage(assets);
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int32_t>(1, workers_));
    const std::size_t count = std::min(wanted, assets.size());
    {
        // The workers obey the stop request handed in, not one of their own.
        std::vector<std::jthread> threads;
        threads.reserve(count);
        try {
            for (std::size_t i = 0; i < count; ++i)
                threads.emplace_back([this, &stage, &progress, stop] { WorkerLoop(stage, progress, stop); });
        } catch (const std::system_error& e) {
            log::Error("download: cannot start a worker thread ({})", e.what());
            if (threads.empty()) WorkerLoop(stage, progress, stop);
        }
    }
    DownloadResult result = std::move(stage.result);
    result.ok = result.failed == 0 && !stop.stop_requested();
    return result;
}

void Downloader::WorkerLoop(Stage& stage, const DownloadProgressCallback& progress, std::stop_token stop) {
    while (!stop.stop_requested()) {
        const std::uint64_t index = stage.next.fetch_add(1);
        if (index >= stage.assets.size()) return;
        const AssetDesc& asset = stage.assets[static_cast<std::size_t>(index)];
        const bool ok = Guarded(asset, [&] { return DownloadOne(asset, progress, stop); });
        {
            std::lock_guard lock(stage.resultMutex);
            if (ok) {
                ++stage.result.succeeded;
            } else {
                ++stage.result.failed;
                stage.result.failedAssets.push_back(asset);
            }
        }
        filesDone_.fetch_add(1);
        // The callback may throw here too; nothing leaves a worker thread.
        Guarded(asset, [&] {
            ReportProgress(progress, true);
            return true;
        });
    }
}

bool Downloader::DownloadOne(const AssetDesc& asset, const DownloadProgressCallback& progress, std::stop_token stop) {
    const std::filesystem::path object = ObjectPath(ObjectFolder(root_), asset);
    if (VerifyObjectFile(object, asset)) {
        bytesDone_.fetch_add(asset.compressedSize);
        ReportProgress(progress, true);
        return true;
    }
    RemoveFileQuiet(object);  // a partial object of an earlier run is fetched afresh
    // A range from 0 on an empty body is unsatisfiable, so many servers answer 416 and an
    // empty object could never arrive: it is made here instead.
    if (asset.compressedSize == 0) return CreateEmptyObject(asset, object, progress);

    const std::string url = JoinUrl(objectBaseUrl_, asset.path);
    Transfer transfer;
    transfer.compressedSize = asset.compressedSize;
    const HttpProgress onBytes = [&](std::uint64_t done, std::uint64_t) {
        const std::uint64_t previous = transfer.counted;
        CountUpTo(transfer, done);
        ReportProgress(progress, false);
        if (done > previous) Throttle(done - previous, stop);
    };

    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        if (stop.stop_requested()) return false;
        std::uint64_t part = PartSize(object);
        if (part >= asset.compressedSize) {
            if (VerifyObjectFile(object, asset)) {
                CountUpTo(transfer, asset.compressedSize);
                ReportProgress(progress, true);
                return true;
            }
            log::Warn("bozuk parca atiliyor: {} ({} bayt)", asset.path, part);
            RemoveFileQuiet(object);
            Uncount(transfer);
            part = 0;
        }
        CountUpTo(transfer, part);

        const HttpResult http = client_->DownloadToFile(url, object, onBytes, stop, part, asset.compressedSize);
        if (http.ok && VerifyObjectFile(object, asset)) return true;

        const std::uint64_t size = PartSize(object);
        log::Error("indirme hata: {} url={} http={} err='{}' boyut={}/{} sebep={}", asset.path, url, http.status,
                   http.error, size, asset.compressedSize, http.ok ? "hash/boyut uyusmuyor" : "transfer koptu");
        if (stop.stop_requested()) return false;

        if (!http.ok && http.status != 416) {
            // A broken transfer: what arrived is the part that the next attempt continues.
            if (attempt < kDownloadAttempts) WaitBeforeRetry(attempt, stop);
            continue;
        }
        const std::uint64_t completed = PartSize(object);
        if (http.ok && completed != kUnknownSize && completed == transfer.badSize) {
            Quarantine(asset, object, completed);
            Uncount(transfer);
            return false;
        }
        RemoveFileQuiet(object);
        Uncount(transfer);
        transfer.badSize = http.ok ? completed : kUnknownSize;
    }
    return false;
}

bool Downloader::CreateEmptyObject(const AssetDesc& asset, const std::filesystem::path& object,
                                   const DownloadProgressCallback& progress) {
    {
        std::ofstream out(object, std::ios::binary | std::ios::trunc);
    }
    if (VerifyObjectFile(object, asset)) {
        ReportProgress(progress, true);
        return true;
    }
    // No empty content has this digest (or an empty LZ4 block was announced): nothing a
    // server could send would install.
    log::Error("indirme hata: {} url={} http={} err='{}' boyut={}/{} sebep={}", asset.path,
               JoinUrl(objectBaseUrl_, asset.path), 0, "", PartSize(object), asset.compressedSize,
               "hash/boyut uyusmuyor");
    RemoveFileQuiet(object);
    return false;
}

// Counts the object's bytes up to target (never beyond its size) into bytesDone_.
void Downloader::CountUpTo(Transfer& transfer, std::uint64_t target) {
    target = std::min(target, transfer.compressedSize);
    if (target <= transfer.counted) return;
    bytesDone_.fetch_add(target - transfer.counted);
    transfer.counted = target;
}

void Downloader::Uncount(Transfer& transfer) {
    bytesDone_.fetch_sub(transfer.counted);
    transfer.counted = 0;
}

// The same wrong content twice in a row: kept aside for a look and not asked for again.
void Downloader::Quarantine(const AssetDesc& asset, const std::filesystem::path& object, std::uint64_t size) {
    const std::string excerpt = QuarantineExcerpt(object, size);
    const std::string received = ReceivedDigest(asset, object);
    const std::filesystem::path bad = QuarantinePath(object);
    QuarantineObject(object);
    log::Error("sunucu icerigi manifest ile uyusmuyor: {} boyut={}/{} beklenen_hash={} gelen_hash={} govde='{}' "
               "saklandi={}",
               asset.path, size, asset.compressedSize, DigestToHex(asset.blake3), received, excerpt, PathForLog(bad));
}

// Attempt n waits n units, in slices with the stop request tested before each, and a slice
// itself ends at once on a stop.
void Downloader::WaitBeforeRetry(int attempt, std::stop_token stop) const {
    const auto total = std::chrono::duration_cast<std::chrono::steady_clock::duration>(retryWaitUnit_ * attempt);
    const auto end = std::chrono::steady_clock::now() + total;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        SleepUnlessStopped(stop, std::min<std::chrono::steady_clock::duration>(end - now, kRetryWaitSlice));
    }
}

void Downloader::ReportProgress(const DownloadProgressCallback& progress, bool force) {
    if (!progress) return;
    const std::uint64_t done = std::min(bytesDone_.load(), bytesTotal_);
    const std::uint64_t last = lastReportedBytes_.load();
    if (!force && done >= last && done - last < kProgressReportStep) return;
    std::lock_guard lock(progressMutex_);
    DownloadProgress record;
    record.bytesDone = std::min(bytesDone_.load(), bytesTotal_);
    record.bytesTotal = bytesTotal_;
    record.filesDone = filesDone_.load();
    record.filesTotal = filesTotal_;
    lastReportedBytes_.store(record.bytesDone);
    progress(record);
}

// One 200 ms window shared by every worker, so that the limit holds for the downloader
// as a whole, whatever the number of workers and the size of a read. Bytes beyond a
// window's budget are owed to the windows after it, and bytes that land in a window that
// has not begun yet wait for its start: a worker sleeps until then, without the lock, so
// several workers can sleep at once. A window that ended while the link was slower than
// the limit is not saved up: the next one starts now.
void Downloader::Throttle(std::uint64_t bytes, std::stop_token stop) {
    if (rateLimit_ == 0) return;
    const std::uint64_t budget = std::max<std::uint64_t>(1, RateWindowBudget(rateLimit_));
    std::unique_lock lock(throttleMutex_);
    const auto now = std::chrono::steady_clock::now();
    windowBytes_ += bytes;
    if (windowBytes_ >= budget) {
        const auto filled = static_cast<std::int64_t>(windowBytes_ / budget);
        windowBytes_ %= budget;
        const auto end = windowStart_ + kRateWindow * filled;
        windowStart_ = end > now ? end : now;
    }
    const auto wake = windowStart_;
    lock.unlock();
    if (wake > now) SleepUnlessStopped(stop, wake - now);
}

}  // namespace launcher
