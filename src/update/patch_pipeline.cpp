// One update run, first half: write probes, completing a half-done apply, getting and
// accepting the manifest. The scan, download and apply follow in patch_pipeline_apply.cpp.
#include <algorithm>
#include <fstream>

#include "core/log.h"
#include "core/process.h"
#include "core/stop_wait.h"
#include "core/text.h"
#include "update/apply_journal.h"
#include "update/atomic_write.h"
#include "update/file_time.h"
#include "update/installer.h"
#include "update/object_store.h"
#include "update/patch_service.h"
#include "update/signature.h"
#include "update/url.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCancelled = "İptal edildi";
// Shown when either the data root or the staging folder fails the write probe.
constexpr const char* kNotWritable =
    "Kurulum klasörüne yazılamıyor. Launcher'ı yönetici olarak çalıştırın veya oyunu yazılabilir bir klasöre "
    "taşıyın.";
constexpr std::size_t kBodyExcerpt = 120;

fs::path CacheFolder(const fs::path& dataRoot) { return dataRoot / L"cache"; }
fs::path CachedManifestPath(const fs::path& dataRoot) { return CacheFolder(dataRoot) / L"manifest.json"; }
fs::path CachedSignaturePath(const fs::path& dataRoot) { return CacheFolder(dataRoot) / L"manifest.json.sig"; }

std::string ErrorOf(const HttpResult& result) {
    return result.error.empty() ? "http " + std::to_string(result.status) : result.error;
}

std::int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Nothing is reported back: the run already holds the parsed manifest, and a cache that was not
// written only costs a later run a download.
void WriteCacheFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteFileAtomic(path, bytes.data(), bytes.size());
}

std::string_view NameAfterLastSlash(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Tests by really writing a file, after creating the folder if needed. A failure to create it is
// not looked at separately, since the probe then fails to open.
bool IsDirectoryWritable(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path probe = folder / L".vl_write_probe";
    bool ok = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (out) {
            out.put('.');
            // The flush pushes the byte out of the stream's buffer, so a write error shows in the
            // stream state before it is read.
            out.flush();
            ok = static_cast<bool>(out);
        }
    }
    // The inner block has closed the stream by now; Windows would not normally delete a file that
    // is still open.
    if (ok) fs::remove(probe, ec);
    return ok;
}

bool ReadFileCapped(const fs::path& path, std::uint64_t cap, std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The cap is tested before the buffer is sized, so an oversized file is never loaded. A file
    // of exactly cap bytes is accepted, and an empty one succeeds with empty bytes.
    if (ec || size > cap) return false;
    bytes.assign(static_cast<std::size_t>(size), 0);
    if (size == 0) return true;
    std::ifstream in(path, std::ios::binary);
    return in && in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
}

std::string DescribeApplyError(const ApplyResult& result) {
    const std::string& p = result.currentPath;
    switch (result.code) {
        case ApplyError::ObjectMissing: return "İndirilen dosya bulunamadı: " + p;
        case ApplyError::Corrupt: return "İndirilen dosya bozuk: " + p;
        case ApplyError::InUse: return "Dosya kullanımda: " + p + " — oyunu kapatıp tekrar deneyin";
        default: return "Dosya yazılamadı: " + p;
    }
}

bool IsManifestCacheFresh(std::uint64_t now, std::uint64_t mtime) {
    // A file stamped later than now counts as stale, which also keeps the unsigned subtraction
    // from wrapping. An age of exactly the maximum is still fresh.
    return now >= mtime && now - mtime <= kManifestCacheMaxAge;
}

// Looks for processes under the current executable name, the default one and each listed asset
// whose file name passes the executable rule, so "bin/game.exe" contributes "game.exe". The caller
// takes an empty answer to mean that nothing is running.
std::string PatchService::FindRunningClients(const std::vector<AssetDesc>& assets) const {
    std::vector<std::string> names;
    if (std::string current = GetExecutable(); !current.empty()) names.push_back(std::move(current));
    if (!defaultExecutable_.empty()) names.push_back(defaultExecutable_);
    for (const AssetDesc& asset : assets) {
        const std::string_view name = NameAfterLastSlash(asset.path);
        if (IsSafeExecutableName(name)) names.emplace_back(name);
    }
    // Sorting comes first because unique removes only neighbouring duplicates.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return FindRunningGameProcess(names, dataRoot_);
}

void PatchService::Execute(std::stop_token stop, bool repair) {
    if (!CheckWritable()) return;
    Installer installer(dataRoot_, launcherExePath_);
    installer.SetTestHooks(hooks_.apply);
    if (!RecoverHalfDoneApply(installer)) return;
    if (stop.stop_requested()) return SetFinal(PatchState::Cancelled, kCancelled);
    // The installation's folders are listed while the manifest is fetched and read.
    FolderWalk walk(dataRoot_, {stagingDir_}, stop);
    Manifest manifest;
    if (!ObtainManifest(stop, repair, manifest)) return;
    if (!AcceptManifest(manifest)) return;
    ScanDownloadApply(stop, repair, installer, manifest, walk);
}

bool PatchService::RecoverHalfDoneApply(const Installer& installer) {
    if (!ApplyJournalExists(stagingDir_)) return true;
    std::vector<AssetDesc> entries;
    if (!ReadApplyJournal(stagingDir_, entries)) {
        log::Warn("apply journal unreadable, falling back to a full check");
        RemoveApplyJournal(stagingDir_);
        return true;
    }
    if (const std::string name = FindRunningClients(entries); !name.empty()) {
        SetFinalWithNotice(PatchState::Failed,
                           "Oyun çalışıyor (" + name + "). Kurulum tamamlanamıyor, oyunu kapatıp tekrar deneyin.");
        return false;
    }
    SetStage(PatchState::Recovering, "Yarım kalan kurulum tamamlanıyor...");
    ResetProgress();
    const ApplyResult result = installer.Apply(
        entries, ObjectFolder(stagingDir_), [this](std::uint32_t done, std::uint32_t total) { OnApplyProgress(done, total); });
    // A killed apply's temporary files go whatever the outcome, while the journal still
    // names them.
    installer.RemoveTemporaryFiles(entries);
    if (result.code == ApplyError::Ok) {
        RemoveApplyJournal(stagingDir_);
        if (!result.selfPath.empty()) launcherUpdateStaged.exchange(true);
        log::Info("recovered {} pending file(s)", entries.size());
        return true;
    }
    // A failed recovery is no final state: the run goes on and checks everything. A file
    // in use or a failed write may succeed next time; a folder standing where a file must
    // go never will, and the journal is given up rather than tried at every start.
    log::Warn("recovery incomplete: {}", ReplaceControlBytes(DescribeApplyError(result)));
    const bool retry = result.code == ApplyError::InUse ||
                       (result.code == ApplyError::WriteFailed && !installer.IsBlockedForGood(result.currentPath));
    if (!retry) RemoveApplyJournal(stagingDir_);
    return true;
}

bool PatchService::CheckWritable() {
    if (IsDirectoryWritable(dataRoot_) && IsDirectoryWritable(stagingDir_)) return true;
    log::Error("data root not writable: {}", PathForLog(dataRoot_));
    SetFinal(PatchState::Failed, kNotWritable);
    return false;
}

bool PatchService::ObtainManifest(std::stop_token stop, bool repair, Manifest& manifest) {
    SetStage(PatchState::FetchingManifest, "Sürüm bilgisi alınıyor...");
    if (!IsAllowedUrl(manifestUrl_)) {
        log::Error("manifest url rejected: {}", ReplaceControlBytes(manifestUrl_));
        SetFinal(PatchState::Failed, "Sürüm adresi geçersiz");
        return false;
    }
    // A repair always asks the server. Without a public key the cache is passed over too, because
    // its signature could not be checked.
    if (!repair && !publicKey_.empty() && LoadCachedManifest(manifest)) {
        log::Info("manifest served from cache");
        return true;
    }
    return FetchManifest(stop, manifest);
}

// Any doubt about the cached pair answers false without an error, and the caller downloads
// instead. The signature is checked again on each load, so a file changed on disk since it was
// stored is not used.
bool PatchService::LoadCachedManifest(Manifest& manifest) {
    std::uint64_t mtime = 0;
    if (!ReadLastWriteTime(CachedManifestPath(dataRoot_), mtime) || !IsManifestCacheFresh(CurrentFileTime(), mtime))
        return false;
    std::vector<std::uint8_t> body;
    if (!ReadFileCapped(CachedManifestPath(dataRoot_), kManifestCap, body)) return false;
    std::vector<std::uint8_t> signature;
    // A missing or oversized signature file becomes an empty signature, and the verdict is left to
    // the check below.
    if (!ReadFileCapped(CachedSignaturePath(dataRoot_), kSignatureCap, signature)) signature.clear();
    if (VerifyManifestSignature(body, signature, publicKey_) != SignatureStatus::Ok) return false;
    // Parsed into a local because ParseManifest can fill the header members before it fails; the
    // caller's manifest changes only on success.
    Manifest parsed;
    std::string error;
    if (!ParseManifest(parsed, body, error)) return false;
    manifest = std::move(parsed);
    return true;
}

// Failed downloads, failed signature downloads and unparsable bodies are retried up to
// kManifestAttempts times. A rejected signature ends the run at once. The signature is checked
// before the body is parsed, so the parser sees only bytes that passed.
bool PatchService::FetchManifest(std::stop_token stop, Manifest& manifest) {
    std::string lastError;
    bool received = false;
    for (int attempt = 1; attempt <= kManifestAttempts; ++attempt) {
        if (stop.stop_requested()) break;
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> body;
        const HttpResult result = http_->Get(manifestUrl_, body, stop, kManifestCap);
        if (!result.ok) {
            lastError = ErrorOf(result);
        } else {
            // Remembers that some attempt delivered a body, which decides between "could not be
            // read" and "server not reached" in the final message.
            received = true;
            SignatureStatus verdict = SignatureStatus::NoPublicKey;
            std::vector<std::uint8_t> signature;
            // With no public key there is nothing to fetch, so this starts true while the verdict
            // stays NoPublicKey. The test below then rejects the manifest: a missing key refuses
            // every download rather than skipping the check.
            bool signatureFetched = publicKey_.empty();
            if (!publicKey_.empty()) {
                const HttpResult sig = http_->Get(manifestUrl_ + ".sig", signature, stop, kSignatureCap);
                if (sig.ok) {
                    signatureFetched = true;
                    verdict = VerifyManifestSignature(body, signature, publicKey_);
                } else {
                    lastError = "signature fetch failed: " + ErrorOf(sig);
                }
            }
            // A signature that could not be fetched is not a rejection: it leaves signatureFetched
            // false, skips both blocks and reaches the retry.
            if (signatureFetched && verdict != SignatureStatus::Ok) {
                log::Error("manifest signature rejected: {}", SignatureStatusText(verdict));
                manifestUnavailable.exchange(true);
                SetFinal(PatchState::Failed, "Sürüm bilgisi doğrulanamadı");
                return false;
            }
            if (signatureFetched) {
                std::string error;
                if (ParseManifest(manifest, body, error)) {
                    std::error_code ec;
                    fs::create_directories(CacheFolder(dataRoot_), ec);
                    if (!signature.empty())
                        WriteCacheFile(CachedSignaturePath(dataRoot_), signature);
                    else
                        fs::remove(CachedSignaturePath(dataRoot_), ec);
                    // The body goes last because its write time is what the freshness test reads.
                    // If the run ends between the two writes, the old body stands beside the new
                    // signature, and the check at the next load turns that pair away.
                    WriteCacheFile(CachedManifestPath(dataRoot_), body);
                    return true;
                }
                // Clears header members that the failed parse may have set, so the next attempt
                // starts from an empty manifest.
                manifest = Manifest{};
                const std::size_t excerpt = std::min(body.size(), kBodyExcerpt);
                lastError = "manifest parse failed: " + error + " | body: " +
                            ReplaceControlBytes(std::string_view(reinterpret_cast<const char*>(body.data()), excerpt));
            }
        }
        log::Warn("manifest attempt {}/{} failed after {} ms: {}", attempt, kManifestAttempts,
                  MillisecondsSince(started), ReplaceControlBytes(lastError));
        // No wait follows the last attempt. The stage text already names the coming one: after
        // attempt 1 it shows 2.
        if (attempt < kManifestAttempts) {
            SetStage(PatchState::FetchingManifest, "Sürüm bilgisi alınıyor... (deneme " + std::to_string(attempt + 1) +
                                                       "/" + std::to_string(kManifestAttempts) + ")");
            WaitBeforeAttempt(attempt, stop);
        }
    }
    // A stop wins over whatever error came last, and it leaves manifestUnavailable untouched
    // because the server was not at fault.
    if (stop.stop_requested()) {
        SetFinal(PatchState::Cancelled, kCancelled);
        return false;
    }
    manifestUnavailable.exchange(true);
    log::Error("manifest unavailable at {}: {}", ReplaceControlBytes(manifestUrl_),
               ReplaceControlBytes(lastError));
    SetFinal(PatchState::Failed, received ? "Sürüm bilgisi okunamadı" : "Sunucuya ulaşılamadı");
    return false;
}

void PatchService::WaitBeforeAttempt(int attempt, std::stop_token stop) const {
    // The wait grows with the number of the attempt that just failed: 4 slices after the first, 8
    // after the second. A stop request cuts it short.
    SleepUnlessStopped(stop, kAttemptWaitSlice * (attempt * 4));
}

// Only an unusable object address refuses the manifest. An executable name that fails the rule
// falls back to the default and the run goes on.
bool PatchService::AcceptManifest(const Manifest& manifest) {
    if (!IsAllowedUrl(manifest.objectBaseUrl)) {
        log::Error("object base url rejected: '{}'", ReplaceControlBytes(manifest.objectBaseUrl));
        SetFinal(PatchState::Failed, "Sunucu dosya adresi geçersiz");
        return false;
    }
    // Plain http is tolerated with a warning, provided IsAllowedUrl accepted the address.
    if (!IsHttpsUrl(manifest.objectBaseUrl))
        log::Warn("object base url is not https: {}", ReplaceControlBytes(manifest.objectBaseUrl));
    {
        // The build and the executable name change under one lock, so a reader holding the same
        // mutex sees both from the same manifest.
        std::lock_guard lock(mutex_);
        status_.build = manifest.build;
        if (manifest.executable.empty()) {
            executable_ = defaultExecutable_;
        } else if (IsSafeExecutableName(manifest.executable)) {
            executable_ = manifest.executable;
        } else {
            // The one log line written under the service's mutex (service, then log).
            log::Error("manifest executable rejected: {}", ReplaceControlBytes(manifest.executable));
            executable_ = defaultExecutable_;
        }
    }
    log::Info("manifest build={} assets={} complete={}", ReplaceControlBytes(manifest.build), manifest.assets.size(),
              manifest.complete ? "true" : "false");
    return true;
}

}  // namespace launcher
