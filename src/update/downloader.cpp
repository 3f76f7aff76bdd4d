#include "update/downloader.h"

#include <blake3.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "core/stop_wait.h"
#include "core/text.h"
#include "update/atomic_write.h"
#include "update/file_time.h"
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

// The digest of a body taken from its pieces as they are written: a whole transfer is
// checked without reading the file back. Pieces that do not follow on from the first byte
// (a continued part) leave it to the file.
class StreamedDigest {
public:
    void Take(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
        if (offset == 0) {
            blake3_hasher_init(&hasher_);
            next_ = 0;
            whole_ = true;
        }
        if (!whole_ || offset != next_) {
            whole_ = false;
            return;
        }
        blake3_hasher_update(&hasher_, data, size);
        next_ += size;
    }

    // Whether the pieces were the file's bytes from the first to size.
    bool Covers(std::uint64_t size) const { return whole_ && next_ == size; }

    ObjectCheck Check(const Digest& expected) const {
        Digest digest{};
        blake3_hasher_finalize(&hasher_, digest.data(), digest.size());
        return digest == expected ? ObjectCheck::Good : ObjectCheck::Wrong;
    }

private:
    blake3_hasher hasher_{};
    std::uint64_t next_ = 0;
    bool whole_ = false;
};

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

// The object folder as one listing at the start of the stage showed it. Under Wine a
// look-up of a name that a large folder does not hold reads the whole folder, so each
// object's first questions (is it there, what size) are answered from here. Each object
// is handled by one worker once, so nothing the stage writes is asked for afterwards.
class Downloader::PresentObjects {
public:
    enum class State { Absent, File, Unknown };
    struct Found {
        State state = State::Unknown;
        std::uint64_t size = 0;
    };

    explicit PresentObjects(const std::filesystem::path& folder) {
        std::vector<FolderEntry> entries;
        const FolderListing listing = ListFolder(folder, entries);
        // A listing that broke off, or none, knows nothing of a name it did not show.
        complete_ = listing == FolderListing::Complete || listing == FolderListing::Missing;
        files_.reserve(entries.size());
        for (FolderEntry& entry : entries) {
            const bool plain = !entry.folder && !entry.link;
            files_.emplace(std::move(entry.name), Found{plain ? State::File : State::Unknown, entry.size});
        }
    }

    Found Find(const std::wstring& name) const {
        const auto found = files_.find(name);
        if (found != files_.end()) return found->second;
        return {complete_ ? State::Absent : State::Unknown, 0};
    }

private:
    bool complete_ = false;
    std::unordered_map<std::wstring, Found> files_;
};

// The work list shared by the workers of one DownloadAll.
struct Downloader::Stage {
    Stage(const std::vector<AssetDesc>& list, const std::filesystem::path& folder) : assets(list), present(folder) {}
    const std::vector<AssetDesc>& assets;
    const PresentObjects present;
    std::atomic<std::uint64_t> next{0};
    std::mutex resultMutex;
    DownloadResult result;
};

// What one object's attempts remember: how many of its bytes bytesDone_ includes, the size
// of the last complete transfer that failed verification, and how far the current
// transfer's body has come (what the rate limit has been charged for).
struct Downloader::Transfer {
    std::uint64_t compressedSize = 0;
    std::uint64_t counted = 0;
    std::uint64_t badSize = kUnknownSize;
    std::uint64_t seen = 0;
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

    Stage stage(assets, ObjectFolder(root_));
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
        const bool ok = Guarded(asset, [&] { return DownloadOne(asset, progress, stop, stage.present); });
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

bool Downloader::DownloadOne(const AssetDesc& asset, const DownloadProgressCallback& progress, std::stop_token stop,
                             const PresentObjects& present) {
    const std::filesystem::path object = ObjectPath(ObjectFolder(root_), asset);
    const std::string url = JoinUrl(objectBaseUrl_, asset.path);
    const PresentObjects::Found found = present.Find(object.filename().native());
    if (found.state != PresentObjects::State::Absent) {
        if (found.state == PresentObjects::State::Unknown || found.size == asset.compressedSize) {
            const ObjectCheck check = CheckObjectFile(object, asset, stop);
            if (check == ObjectCheck::Good) {
                bytesDone_.fetch_add(asset.compressedSize);
                ReportProgress(progress, true);
                return true;
            }
            // A good object that could not be checked now stays for the next stage.
            if (check != ObjectCheck::Wrong) return Unverified(asset, url, 0, found.size, check == ObjectCheck::NoMemory);
        }
        RemoveFileQuiet(object);  // a partial object of an earlier run is fetched afresh
    }
    // A range from 0 on an empty body is unsatisfiable, so many servers answer 416 and an
    // empty object could never arrive: it is made here instead.
    if (asset.compressedSize == 0) return CreateEmptyObject(asset, object, progress);

    Transfer transfer;
    transfer.compressedSize = asset.compressedSize;
    // The rate limit is charged for the bytes each call brings, however many of them count.
    const HttpProgress onBytes = [&](std::uint64_t done, std::uint64_t) {
        const std::uint64_t fresh = done >= transfer.seen ? done - transfer.seen : done;  // less: the body began afresh
        transfer.seen = done;
        CountUpTo(transfer, done);
        ReportProgress(progress, false);
        if (fresh == 0) return;
        charged_.fetch_add(fresh);
        Throttle(fresh, stop);
    };

    std::uint64_t part = 0;  // nothing is left of the file at first
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        if (stop.stop_requested()) return false;
        if (attempt > 1) part = PartSize(object);
        if (part >= asset.compressedSize) {
            const ObjectCheck check = CheckObjectFile(object, asset, stop);
            if (check == ObjectCheck::Good) {
                CountUpTo(transfer, asset.compressedSize);
                ReportProgress(progress, true);
                return true;
            }
            if (check != ObjectCheck::Wrong) return Unverified(asset, url, 0, part, check == ObjectCheck::NoMemory);
            DiscardPart(asset, object, part, transfer);
            part = 0;
        }
        CountUpTo(transfer, part);
        transfer.seen = part;

        // A plain object is checked as its bytes arrive, without reading the file back.
        StreamedDigest streamed;
        DownloadOptions options;
        options.resumeOffset = part;
        options.maxSize = asset.compressedSize;
        if (!asset.lz4)
            options.onBody = [&streamed](std::uint64_t at, const std::uint8_t* data, std::size_t size) {
                streamed.Take(at, data, size);
            };
        const HttpResult http = client_->DownloadToFile(url, object, onBytes, stop, options);
        if (http.ok) {
            const ObjectCheck check = streamed.Covers(asset.compressedSize) ? streamed.Check(asset.blake3)
                                                                            : CheckObjectFile(object, asset, stop);
            if (check == ObjectCheck::Good) return true;
            if (check != ObjectCheck::Wrong)
                return Unverified(asset, url, http.status, asset.compressedSize, check == ObjectCheck::NoMemory);
        }
        const std::uint64_t size = PartSize(object);
        const bool oversized = size != kUnknownSize && size > asset.compressedSize;
        if (stop.stop_requested()) {
            // A cancel, not a download error: the stage says so once.
            if (oversized) DiscardPart(asset, object, size, transfer);
            return false;
        }
        log::Error("indirme hata: {} url={} http={} err='{}' boyut={}/{} sebep={}", asset.path, url, http.status,
                   http.error, size, asset.compressedSize, http.ok ? "hash/boyut uyusmuyor" : "transfer koptu");

        // More than the object's size is never kept (nor quarantined): such a body is
        // wrong whatever it holds, and is asked for again at once.
        if (oversized) {
            DiscardPart(asset, object, size, transfer);
            transfer.badSize = kUnknownSize;
            continue;
        }
        if (!http.ok && http.status != 416) {
            if (size == asset.compressedSize) {
                // The transfer failed with the whole size there: settled now rather than
                // kept through the wait as a part that may be wrong.
                const ObjectCheck check = CheckObjectFile(object, asset, stop);
                if (check == ObjectCheck::Good) {
                    CountUpTo(transfer, asset.compressedSize);
                    ReportProgress(progress, true);
                    return true;
                }
                if (check != ObjectCheck::Wrong)
                    return Unverified(asset, url, http.status, size, check == ObjectCheck::NoMemory);
                DiscardPart(asset, object, size, transfer);
                transfer.badSize = kUnknownSize;
                continue;
            }
            // A broken transfer: what arrived is the part that the next attempt continues.
            if (attempt < kDownloadAttempts) WaitBeforeRetry(attempt, stop);
            continue;
        }
        if (http.ok && size != kUnknownSize && size == transfer.badSize) {
            Quarantine(asset, object, size);
            Uncount(transfer);
            return false;
        }
        RemoveFileQuiet(object);
        Uncount(transfer);
        transfer.badSize = http.ok ? size : kUnknownSize;
    }
    return false;
}

// A part that cannot be continued: reported, removed and no longer counted.
void Downloader::DiscardPart(const AssetDesc& asset, const std::filesystem::path& object, std::uint64_t size,
                             Transfer& transfer) {
    log::Warn("bozuk parca atiliyor: {} ({} bayt)", asset.path, size);
    RemoveFileQuiet(object);
    Uncount(transfer);
}

// An object whose check could not be made: without memory for its bytes, the object is not
// known to be wrong and is neither removed nor quarantined; a stop says nothing.
bool Downloader::Unverified(const AssetDesc& asset, const std::string& url, int status, std::uint64_t size,
                            bool noMemory) const {
    if (noMemory)
        log::Error("indirme hata: {} url={} http={} err='{}' boyut={}/{} sebep={}", asset.path, url, status, "", size,
                   asset.compressedSize, "dogrulama icin bellek yetersiz");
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
