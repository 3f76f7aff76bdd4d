#include "support/support_service.h"

#include <exception>
#include <memory>
#include <string>

#include "support/support_bundle.h"

namespace launcher {
namespace {

SupportBundleResult Failure(const std::string& message) {
    SupportBundleResult failure;
    failure.error = kSupportBundleFailedText + message;
    return failure;
}

}  // namespace

SupportBundleService::SupportBundleService() : SupportBundleService(BuildSupportBundle) {}

SupportBundleService::SupportBundleService(Job jobToRun) : job(std::move(jobToRun)) {}

SupportBundleService::~SupportBundleService() {
    if (worker.joinable()) {
        worker.request_stop();  // the job does not look at it; the join waits for the archive
        worker.join();
    }
}

void SupportBundleService::Start(SupportBundleRequest request, std::filesystem::path launcherLogDir) {
    if (busy.exchange(true)) return;
    // The previous job's thread: its work is done (busy was clear) but it may still be
    // winding down.
    if (worker.joinable()) worker.join();
    try {
        auto task =
            std::make_unique<SupportBundleTask>(SupportBundleTask{this, std::move(request), std::move(launcherLogDir)});
        worker = std::jthread([owned = std::move(task)]() mutable {
            SupportBundleService* service = owned->service;
            try {
                service->RunWorker(std::move(owned->request), std::move(owned->launcherLogDir));
            } catch (...) {
                service->busy.store(false, std::memory_order_release);  // never leave the service busy
            }
            owned.reset();
        });
    } catch (const std::exception& e) {
        // The system would not give us a thread: report it like a failed job, so that the
        // player hears of it and the next request can try again.
        Publish(Failure(e.what()));
    }
}

bool SupportBundleService::TakeResult(SupportBundleResult& out) {
    std::lock_guard lock(mutex);
    if (!resultReady) return false;
    out.zipPath = std::move(result.zipPath);
    out.error = std::move(result.error);
    result = SupportBundleResult{};
    resultReady = false;
    return true;
}

void SupportBundleService::RunWorker(SupportBundleRequest request, std::filesystem::path launcherLogDir) {
    SupportBundleResult outcome;
    try {
        outcome = job(request, launcherLogDir);
    } catch (const std::exception& e) {
        outcome = Failure(e.what());
    } catch (...) {
        outcome = Failure("bilinmeyen hata");
    }
    Publish(std::move(outcome));
}

void SupportBundleService::Publish(SupportBundleResult outcome) {
    {
        std::lock_guard lock(mutex);
        result = std::move(outcome);
        resultReady = true;
    }
    // After the unlock: whoever sees busy clear finds the outcome waiting.
    busy.store(false, std::memory_order_release);
}

}  // namespace launcher
