// One update run, second half: the scan through the scan cache, the plan, the download,
// the apply under the journal, the scan-cache refresh and the clean-up.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/log.h"
#include "core/self_update.h"
#include "core/text.h"
#include "update/apply_journal.h"
#include "update/cleanup.h"
#include "update/downloader.h"
#include "update/file_time.h"
#include "update/installer.h"
#include "update/object_store.h"
#include "update/patch_plan.h"
#include "update/patch_service.h"
#include "update/scan_cache.h"
#include "update/worker_pool.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCancelled = "İptal edildi";
constexpr const char* kUpToDate = "Güncel";
constexpr std::uint64_t kMegabyte = 1048576;
// Hashing under Wine waits on opening and reading files, which a few threads do at once;
// beyond four, nothing more was gained.
constexpr std::size_t kScanThreads = 4;
constexpr std::size_t kFolderJobFiles = 32;

fs::path ScanCachePath(const fs::path& dataRoot) { return dataRoot / L"cache" / L"scan_cache.bin"; }

// A path below the installation folder as the manifest writes paths ('/' between parts).
std::string RelativeManifestPath(const fs::path& file, const fs::path& dataRoot) {
    if (file.empty()) return {};
    return PathToUtf8Lossy(file.lexically_relative(dataRoot).generic_wstring());
}

}  // namespace

// The launcher's own file and its staged name, as the scan and the apply need them.
struct LauncherSelfFiles {
    fs::path staged;
    std::string ownRelative;     // the running launcher, relative to the installation folder
    std::string stagedRelative;  // the staged name, likewise
    bool stagedExists = false;
};

namespace {

LauncherSelfFiles WorkOutSelfFiles(const fs::path& launcherExePath, const fs::path& dataRoot) {
    LauncherSelfFiles self;
    self.staged = StagedLauncherPath(launcherExePath);
    self.ownRelative = RelativeManifestPath(launcherExePath, dataRoot);
    self.stagedRelative = RelativeManifestPath(self.staged, dataRoot);
    std::error_code ec;
    self.stagedExists = !self.staged.empty() && fs::exists(fs::status(self.staged, ec));
    return self;
}

// The file that stands for each asset: a launcher staged by an earlier run and not yet
// installed counts as the installed launcher. Paths as plain text: a path object parses
// itself, which costs more than the rest of a scan that hashes nothing.
std::vector<std::wstring> LocalFiles(const Manifest& manifest, const fs::path& dataRoot, const LauncherSelfFiles& self) {
    std::vector<std::wstring> local;
    local.reserve(manifest.assets.size());
    std::wstring root = dataRoot.native();
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    for (const AssetDesc& asset : manifest.assets) {
        if (self.stagedExists && !self.ownRelative.empty() && EqualsIgnoreCase(self.ownRelative, asset.path)) {
            local.push_back(self.staged.native());
        } else {
            local.push_back(root + Utf8ToWide(asset.path));
        }
    }
    return local;
}

// The folders of the files, each once.
std::vector<std::wstring> FoldersOf(const std::vector<std::wstring>& files) {
    std::unordered_set<std::wstring_view> seen;
    std::vector<std::wstring> folders;
    for (const std::wstring& file : files) {
        const std::wstring_view folder = std::wstring_view(file).substr(0, file.find_last_of(L"\\/"));
        if (seen.insert(folder).second) folders.emplace_back(folder);
    }
    return folders;
}

// One file to hash and what it turned out to hold.
struct HashJob {
    std::size_t index = 0;
    bool hashed = false;
    Digest digest{};
};

// The files to hash of one folder, opened by their names in it.
struct FolderJobs {
    std::wstring_view folder;
    std::vector<std::size_t> jobs;  // indices into the hash jobs
    std::uint64_t bytes = 0;
};

// Grouped by folder, in groups of at most kFolderJobFiles files so that the threads share
// a large folder; the groups with the most bytes first, so that the scan does not end on
// one thread with a big group.
std::vector<FolderJobs> GroupJobsByFolder(const std::vector<HashJob>& jobs, const std::vector<std::wstring>& local,
                                          const Manifest& manifest) {
    std::vector<FolderJobs> groups;
    std::unordered_map<std::wstring_view, std::size_t> index;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const std::wstring& file = local[jobs[k].index];
        const std::wstring_view folder = std::wstring_view(file).substr(0, file.find_last_of(L"\\/"));
        const auto [at, added] = index.emplace(folder, groups.size());
        if (added || groups[at->second].jobs.size() == kFolderJobFiles) {
            at->second = groups.size();
            groups.push_back({folder, {}, 0});
        }
        groups[at->second].jobs.push_back(k);
        groups[at->second].bytes += manifest.assets[jobs[k].index].size;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const FolderJobs& a, const FolderJobs& b) { return a.bytes > b.bytes; });
    return groups;
}

bool HashLocalFile(const HashFolder& folder, const std::wstring& file, Digest& digest) {
    const std::size_t slash = file.find_last_of(L"\\/");
    if (!folder.IsOpen() || slash == std::wstring::npos) return HashFileBlake3(fs::path(file), digest);
    return HashFileBlake3(folder, std::wstring_view(file).substr(slash + 1), digest);
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return a.size() == b.size() && LowerAscii(a) == LowerAscii(b); }

bool ContainsPathIgnoreCase(const std::vector<AssetDesc>& assets, std::string_view path) {
    for (const AssetDesc& asset : assets)
        if (EqualsIgnoreCase(asset.path, path)) return true;
    return false;
}

std::string DescribeDownloadFailure(const std::vector<AssetDesc>& failed) {
    std::string text = "İndirme başarısız (" + std::to_string(failed.size()) + " dosya)";
    if (!failed.empty()) text += ": " + failed[0].path;
    if (failed.size() > 1) text += ", " + failed[1].path;
    return text;
}

std::string DiskSpaceText(std::uint64_t required) {
    return "Yetersiz disk alanı: " + std::to_string(required / kMegabyte) + " MB gerekiyor";
}

void CleanupAfterApply(const fs::path& installDir, const Manifest& manifest, const FolderListings* listings) {
    if (const std::int32_t packs = RemoveStalePaks(installDir, manifest.assets); packs != 0)
        log::Info("Removed {} stale pak(s)", packs);
    if (!manifest.complete) return;
    if (const std::int32_t orphans = RemoveOrphans(installDir, manifest.assets, listings); orphans != 0)
        log::Info("Removed {} orphaned file(s)", orphans);
}

bool PatchService::QueryFreeSpace(std::uint64_t& available) const {
    if (hooks_.freeSpace) return hooks_.freeSpace(dataRoot_, available);
    std::error_code ec;
    const fs::space_info space = fs::space(dataRoot_, ec);
    if (ec) return false;
    available = space.available;
    return true;
}

void PatchService::ScanDownloadApply(std::stop_token stop, bool repair, const Installer& installer,
                                     const Manifest& manifest, FolderWalk& walk) {
    if (stop.stop_requested()) return SetFinal(PatchState::Cancelled, kCancelled);
    const LauncherSelfFiles self = WorkOutSelfFiles(launcherExePath_, dataRoot_);
    InstalledState installed;
    ScanCache newCache;
    FolderListings listings;
    if (!ScanInstalled(stop, repair, manifest, self, installed, newCache, walk, listings)) return;

    SetStage(PatchState::Diffing, "Değişiklikler hesaplanıyor...");
    const PatchPlan plan = BuildPatchPlan(manifest, installed);
    if (plan.changed.empty()) {
        installer.RemoveTemporaryFiles(manifest.assets, &listings);
        CleanupAfterApply(dataRoot_, manifest, &listings);
        RemoveTreeNoFollow(stagingDir_);
        return SetFinal(PatchState::UpToDate, kUpToDate);
    }
    if (!PrepareDownload(plan) || !DownloadObjects(stop, manifest, plan)) return;
    // Past the download stage the run completes whatever is asked: no stop check below.
    ApplyChanges(installer, manifest, plan, self, newCache);
}

// Only files of the manifest's size whose size or time changed since the last scan are
// hashed, a few at a time. Sizes and times come from one listing per folder, most of them
// made by the walk that began before the manifest came.
bool PatchService::ScanInstalled(std::stop_token stop, bool repair, const Manifest& manifest,
                                 const LauncherSelfFiles& self, InstalledState& installed, ScanCache& newCache,
                                 FolderWalk& walk, FolderListings& listings) {
    SetStage(PatchState::Scanning, "Yerel dosyalar taranıyor...");
    ResetProgress();
    ScanCache oldCache;
    if (!repair) ScanCache::Load(ScanCachePath(dataRoot_), oldCache);
    newCache.entries.reserve(manifest.assets.size());
    const auto count = static_cast<std::uint32_t>(manifest.assets.size());
    std::vector<std::wstring> local = LocalFiles(manifest, dataRoot_, self);
    walk.Finish(FoldersOf(local), listings);
    std::vector<FileSizeAndTime> stamps;
    if (!stop.stop_requested()) stamps = ReadSizesAndTimes(local, &listings);

    std::uint32_t done = 0;
    const auto countDone = [&](std::uint32_t more) {
        std::lock_guard lock(mutex_);
        done += more;
        status_.fileIndex = done;
        status_.fileCount = count;
        status_.progress = static_cast<float>(done) / static_cast<float>(count);
        return done;
    };
    std::vector<HashJob> jobs;
    std::uint32_t settled = 0;  // counted as done in one step, not one lock per file
    for (std::size_t i = 0; i < local.size() && !stop.stop_requested(); ++i) {
        const AssetDesc& asset = manifest.assets[i];
        FileSizeAndTime& stamp = stamps[i];
        if ((!stamp.found || stamp.size != asset.size) && !self.stagedRelative.empty() &&
            EqualsIgnoreCase(self.stagedRelative, asset.path)) {
            // Once installed, the running launcher stands for the staged name.
            local[i] = launcherExePath_.native();
            stamp = ReadSizeAndTime(launcherExePath_);
        }
        if (!stamp.found || stamp.size != asset.size) {
            ++settled;
            continue;
        }
        const auto cached = oldCache.entries.find(asset.pathHash);
        if (cached != oldCache.entries.end() && cached->second.size == stamp.size &&
            cached->second.mtime == static_cast<std::int64_t>(stamp.writeTime)) {
            installed[asset.pathHash] = cached->second.digest;
            newCache.entries[asset.pathHash] = cached->second;
            ++settled;
            continue;
        }
        jobs.push_back({i, false, {}});
    }
    countDone(settled);

    // Large files first, one at a time, each on several threads of its own; then the small
    // ones, a few at a time. Both at once would leave Wine's server, which every open of a
    // small file waits on, short of processor time.
    std::vector<HashJob> large;
    std::erase_if(jobs, [&](const HashJob& job) {
        if (manifest.assets[job.index].size < kParallelHashMinSize) return false;
        large.push_back(job);
        return true;
    });
    for (HashJob& job : large) {
        if (stop.stop_requested()) break;  // the file being hashed is finished, no new one begun
        job.hashed = HashFileBlake3(fs::path(local[job.index]), job.digest);
        const std::uint32_t now = countDone(1);
        if (hooks_.afterScanHash) hooks_.afterScanHash(now);
    }
    const std::vector<FolderJobs> folders = GroupJobsByFolder(jobs, local, manifest);
    WorkerPool pool(std::min<std::size_t>(kScanThreads, std::max<std::size_t>(1, folders.size())));
    pool.ForEach(folders.size(), [&](std::size_t, std::size_t g) {
        if (stop.stop_requested()) return;
        const HashFolder folder{fs::path(folders[g].folder)};
        for (const std::size_t k : folders[g].jobs) {
            if (stop.stop_requested()) return;  // the file being hashed is finished, no new one begun
            HashJob& job = jobs[k];
            job.hashed = HashLocalFile(folder, local[job.index], job.digest);
            const std::uint32_t now = countDone(1);
            if (hooks_.afterScanHash) hooks_.afterScanHash(now);
        }
    });
    jobs.insert(jobs.end(), large.begin(), large.end());
    if (stop.stop_requested()) {
        SetFinal(PatchState::Cancelled, kCancelled);  // the cache file keeps its old content
        return false;
    }
    for (const HashJob& job : jobs) {
        if (!job.hashed) continue;
        const AssetDesc& asset = manifest.assets[job.index];
        installed[asset.pathHash] = job.digest;
        newCache.entries[asset.pathHash] = {stamps[job.index].size,
                                            static_cast<std::int64_t>(stamps[job.index].writeTime), job.digest};
    }
    // A scan that learnt nothing new would write the same entries again.
    if (repair || newCache.entries != oldCache.entries) ScanCache::Save(ScanCachePath(dataRoot_), newCache);
    return true;
}

// Pruning the object store and checking the disk, both still under the Diffing stage.
bool PatchService::PrepareDownload(const PatchPlan& plan) {
    std::vector<AssetDesc> keep = plan.toDownload;
    if (std::vector<AssetDesc> pending; ApplyJournalExists(stagingDir_) && ReadApplyJournal(stagingDir_, pending))
        keep.insert(keep.end(), pending.begin(), pending.end());
    if (const std::int32_t dropped = PruneObjectCache(stagingDir_, keep); dropped != 0)
        log::Info("Dropped {} unused cached object(s)", dropped);

    std::uint64_t largest = 0;
    for (const AssetDesc& asset : plan.changed) largest = std::max(largest, asset.size);
    const std::uint64_t required = largest + kDiskHeadroom + plan.downloadBytes;
    if (std::uint64_t available = 0; QueryFreeSpace(available) && available < required) {
        log::Error("insufficient disk space: {} available, {} required", available, required);
        SetFinal(PatchState::Failed, DiskSpaceText(required));
        return false;
    }
    return true;
}

bool PatchService::DownloadObjects(std::stop_token stop, const Manifest& manifest, const PatchPlan& plan) {
    SetStage(PatchState::Downloading, "İndiriliyor...");
    ResetProgress();
    {
        std::lock_guard lock(mutex_);
        status_.bytesTotal = plan.downloadBytes;
        status_.fileCount = static_cast<std::uint32_t>(plan.toDownload.size());
        samplerStarted_ = false;
        status_.speed = 0.0;
    }
    const std::uint64_t limit = rateLimit.load();
    Downloader downloader(http_.get(), manifest.objectBaseUrl, stagingDir_, downloadWorkers_, limit);
    if (hooks_.downloadRetryUnit.count() > 0) downloader.SetRetryWaitUnit(hooks_.downloadRetryUnit);
    const DownloadResult result = downloader.DownloadAll(
        plan.toDownload, [this](const DownloadProgress& progress) { OnDownloadProgress(progress); }, stop);
    if (stop.stop_requested()) {
        // The objects cut short by the stop are no download errors: one line for them all.
        log::Info("download cancelled ({} of {} object(s) finished)", result.succeeded, plan.toDownload.size());
        SetFinal(PatchState::Cancelled, kCancelled);
        return false;
    }
    if (!result.ok) {
        for (const AssetDesc& failed : result.failedAssets)
            log::Error("failed object: {}", ReplaceControlBytes(failed.path));
        SetFinal(PatchState::Failed, DescribeDownloadFailure(result.failedAssets));
        return false;
    }
    return true;
}

void PatchService::ApplyChanges(const Installer& installer, const Manifest& manifest, const PatchPlan& plan,
                                const LauncherSelfFiles& self, ScanCache& newCache) {
    if (const std::string name = FindRunningClients(manifest.assets); !name.empty()) {
        return SetFinalWithNotice(
            PatchState::Failed,
            "Oyun çalışıyor (" + name + "). Güncelleme uygulanamıyor, oyunu kapatıp tekrar deneyin.");
    }
    SetStage(PatchState::Applying, "Uygulanıyor...");
    ResetProgress();
    // A journal that the recovery could not finish: its list is replaced by the plan's,
    // which holds every file of it that is still wrong.
    const bool unfinished = ApplyJournalExists(stagingDir_);
    if (!WriteApplyJournal(stagingDir_, plan.changed)) return SetFinal(PatchState::Failed, "Kurulum kaydı yazılamadı");
    // Every object was verified by the download stage just ended, and the staging folder
    // goes once the apply is done: the installer may move objects into place.
    const ApplyResult result = installer.Apply(
        plan.changed, ObjectFolder(stagingDir_),
        [this](std::uint32_t done, std::uint32_t total) { OnApplyProgress(done, total); }, true);
    if (result.code != ApplyError::Ok) {
        const std::string text = DescribeApplyError(result);
        log::Error("apply failed: {}", ReplaceControlBytes(text));
        // With nothing replaced, and nothing left half done by an earlier run, there is
        // nothing to finish; otherwise the next run completes it.
        if (result.applied == 0 && !unfinished) RemoveApplyJournal(stagingDir_);
        return SetFinal(PatchState::Failed, text);
    }
    RemoveApplyJournal(stagingDir_);
    // The manifest may deliver the launcher under its own name (written under the staged
    // one) or directly under the staged name.
    if (!result.selfPath.empty() ||
        (!self.stagedRelative.empty() && ContainsPathIgnoreCase(plan.changed, self.stagedRelative)))
        launcherUpdateStaged.exchange(true);

    // The applied files' digests are the manifest's: no second read of the new files, and
    // their sizes and times from one listing per folder.
    std::vector<const AssetDesc*> refreshed;
    std::vector<fs::path> files;
    for (const AssetDesc& asset : plan.changed) {
        if (asset.path == result.selfPath) continue;
        refreshed.push_back(&asset);
        files.push_back(dataRoot_ / PathFromUtf8(asset.path));
    }
    // Listed after the apply, these listings serve the clean-up too.
    FolderListings listings;
    const std::vector<FileSizeAndTime> stamps = ReadSizesAndTimes(files, &listings);
    installer.RemoveTemporaryFiles(plan.changed, &listings);
    for (std::size_t i = 0; i < refreshed.size(); ++i) {
        if (!stamps[i].found) continue;
        newCache.entries[refreshed[i]->pathHash] = {stamps[i].size, static_cast<std::int64_t>(stamps[i].writeTime),
                                                    refreshed[i]->blake3};
    }
    ScanCache::Save(ScanCachePath(dataRoot_), newCache);

    CleanupAfterApply(dataRoot_, manifest, &listings);
    RemoveTreeNoFollow(stagingDir_);
    SetFinal(PatchState::UpToDate, kUpToDate);
}

}  // namespace launcher
