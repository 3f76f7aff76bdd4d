// The patch service's mechanics: runs, flags, the published status and the download
// speed estimate. The run itself is in patch_pipeline*.cpp.
#include "update/patch_service.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/log.h"
#include "core/text.h"
#include "update/apply_journal.h"
#include "update/downloader.h"

namespace launcher {
namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr const char* kUnexpectedError = "Beklenmeyen hata oluştu";

}  // namespace

// executable_ starts as a copy of defaultExecutable_, so GetExecutable has an answer before the
// first run.
PatchService::PatchService(PatchConfig config)
    : dataRoot_(std::move(config.dataRoot)),
      stagingDir_(std::move(config.stagingDir)),
      launcherExePath_(std::move(config.launcherExePath)),
      manifestUrl_(std::move(config.manifestUrl)),
      publicKey_(std::move(config.publicKey)),
      defaultExecutable_(std::move(config.defaultExecutable)),
      downloadWorkers_(config.downloadWorkers),
      downloadRateLimit_(config.downloadRateLimit),
      http_(CreateHttpClient()),
      executable_(defaultExecutable_) {
    // A negative limit becomes 0; cast directly, -1 would turn into a huge unsigned rate.
    // DownloadObjects loads the value once per download, so a later change waits for the next one.
    rateLimit.store(static_cast<std::uint64_t>(std::max<std::int64_t>(downloadRateLimit_, 0)));
}

// The worker uses this object through a raw pointer, so it must have ended before the members go.
PatchService::~PatchService() { Join(); }

// Does nothing while a run is active. Start, RequestStop and Join touch worker_ without a lock, so
// they need calling from one thread at a time.
void PatchService::Start(bool repair) {
    if (!idle.load()) return;
    idle.exchange(false);
    upToDate.exchange(false);
    manifestUnavailable.exchange(false);
    {
        // The status is reset before the thread exists; done later, it could overwrite the
        // worker's first stage.
        std::lock_guard lock(mutex_);
        status_ = PatchStatus{};
        status_.busy = true;
        status_.text = "Başlatılıyor...";
        samplerStarted_ = false;
    }
    try {
        // Works once: throws the type a failed thread creation throws, so the catch below handles
        // both alike.
        if (hooks_.failThreadStart) {
            hooks_.failThreadStart = false;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        std::jthread next([this, repair](std::stop_token stop) { WorkerThreadEntry(this, stop, repair); });
        // Move-assigning asks the previous (finished) run's thread to stop and joins it.
        worker_ = std::move(next);
    } catch (const std::system_error& error) {
        // Without a worker the run can never publish a final state; a stuck "busy" would
        // keep Play and repair disabled for the rest of the launcher's life.
        log::Error("patch worker thread not started: {}", error.what());
        // Also sets idle again, so another Start is accepted.
        SetFinal(PatchState::Failed, kUnexpectedError);
    }
}

// Only asks and returns at once. ApplyChanges gets no stop token, so a run that has reached it
// still finishes.
void PatchService::RequestStop() {
    if (worker_.joinable()) worker_.request_stop();
}

// Blocks until the run ends, through a whole apply if one has begun. Afterwards worker_ is no
// longer joinable, so a second call returns at once.
void PatchService::Join() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
}

PatchStatus PatchService::GetStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string PatchService::GetExecutable() const {
    std::lock_guard lock(mutex_);
    return executable_;
}

std::string PatchService::TakeNotice() {
    std::lock_guard lock(mutex_);
    std::string out = std::move(notice_);
    // A moved-from string has unspecified content; clearing it ensures each notice is handed out
    // once.
    notice_.clear();
    return out;
}

bool PatchService::IsGameInstalled() const {
    // A journal means an apply is under way or ended with only some files replaced, so this
    // outranks every sign of an installation below.
    if (ApplyJournalExists(stagingDir_)) return false;
    if (upToDate.load()) return true;
    const std::string executable = GetExecutable();
    std::error_code ec;
    if (!executable.empty() && std::filesystem::exists(std::filesystem::status(dataRoot_ / PathFromUtf8(executable), ec)))
        return true;
    const std::filesystem::path base = dataRoot_ / L"assets" / L"base";
    if (!std::filesystem::is_directory(base, ec)) return false;
    // A folder that cannot be listed counts as holding no pack.
    std::filesystem::directory_iterator listing(base, ec);
    // A failed increment sets ec and ends the loop. The extension must match exactly, including
    // its lower case.
    for (; !ec && listing != std::filesystem::directory_iterator(); listing.increment(ec))
        if (listing->path().extension().native() == L".pak") return true;
    return false;
}

void PatchService::SetStage(PatchState state, const std::string& text) {
    std::lock_guard lock(mutex_);
    status_.state = state;
    status_.text = text;
    status_.busy = true;
}

void PatchService::ResetProgress() {
    std::lock_guard lock(mutex_);
    status_.progress = 0.0f;
    status_.fileIndex = 0;
    status_.fileCount = 0;
}

// idle is set last: whoever sees it true finds the final status and upToDate in place, and Start
// may then reset both.
void PatchService::SetFinal(PatchState state, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        status_.state = state;
        status_.text = text;
        status_.busy = false;
        status_.speed = 0.0;
        status_.etaSeconds = 0.0;
        if (state == PatchState::UpToDate) status_.progress = 1.0f;
        if (state == PatchState::Failed) status_.lastError = text;
    }
    upToDate.exchange(state == PatchState::UpToDate);
    idle.exchange(true);
}

void PatchService::SetFinalWithNotice(PatchState state, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // Stored before SetFinal, so the notice is ready once idle turns true.
        notice_ = text;
    }
    SetFinal(state, text);
}

void PatchService::OnDownloadProgress(const DownloadProgress& progress) {
    const std::int64_t now = hooks_.speedClock ? hooks_.speedClock()
                                               : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count();
    OnDownloadProgressAt(progress, now);
}

// Speed is smoothed over samples at least a second apart. With speed at 10,000,000 and 8,000,000
// more bytes after 2 s, the sample is 4,000,000 and the new speed 6,000,000 + 1,600,000 =
// 7,600,000 bytes per second.
void PatchService::OnDownloadProgressAt(const DownloadProgress& progress, std::int64_t now) {
    std::lock_guard lock(mutex_);
    if (samplerStarted_) {
        const std::int64_t elapsed = now - lastSampleTime_;
        if (elapsed >= kNanosPerSecond) {
            // A byte count that fell gives 0 instead of wrapping round.
            const double sample =
                progress.bytesDone > lastSampleBytes_
                    ? static_cast<double>(progress.bytesDone - lastSampleBytes_) /
                          (static_cast<double>(elapsed) / static_cast<double>(kNanosPerSecond))
                    : 0.0;
            status_.speed = status_.speed > 0.0 ? status_.speed * 0.6 + sample * 0.4 : sample;
            lastSampleTime_ = now;
            lastSampleBytes_ = progress.bytesDone;
        }
    } else {
        // The first call only sets the starting point; DownloadObjects clears the flag for each
        // download.
        samplerStarted_ = true;
        lastSampleTime_ = now;
        lastSampleBytes_ = progress.bytesDone;
    }
    // Capped so that bytesTotal - done below cannot wrap.
    const std::uint64_t done = std::min(progress.bytesDone, progress.bytesTotal);
    status_.bytesDone = done;
    status_.bytesTotal = progress.bytesTotal;
    status_.fileIndex = progress.filesDone;
    status_.fileCount = progress.filesTotal;
    // 38,000,000 bytes left at 7,600,000 per second gives 5 s; at 1 byte per second or less, 0
    // stands for no estimate.
    status_.etaSeconds =
        status_.speed > 1.0 ? static_cast<double>(progress.bytesTotal - done) / status_.speed : 0.0;
    if (progress.bytesTotal != 0) {
        const double fraction = static_cast<double>(done) / static_cast<double>(progress.bytesTotal);
        status_.progress = std::max(status_.progress, static_cast<float>(fraction));
    }
}

void PatchService::OnApplyProgress(std::uint32_t done, std::uint32_t total) {
    {
        std::lock_guard lock(mutex_);
        status_.fileIndex = done;
        status_.fileCount = total;
        status_.progress = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
    }
    // Called after the lock is released, so the hook can read the status without deadlock.
    if (hooks_.afterApplyProgress) hooks_.afterApplyProgress(done, total);
}

void PatchService::WorkerThreadEntry(PatchService* service, std::stop_token stop, bool repair) {
    service->RunWorker(std::move(stop), repair);
}

// An exception leaving the thread function would terminate the process. On a normal return nothing
// here publishes a final state, so Execute must have done it.
void PatchService::RunWorker(std::stop_token stop, bool repair) {
    try {
        Execute(std::move(stop), repair);
    } catch (const std::exception& error) {
        log::Error("patch worker exception: {}", error.what());
        SetFinal(PatchState::Failed, kUnexpectedError);
    } catch (...) {
        log::Error("patch worker exception");
        SetFinal(PatchState::Failed, kUnexpectedError);
    }
}

}  // namespace launcher
