#pragma once

// Runs one support-bundle job at a time on a thread of its own and hands the outcome back
// to the main thread. Jobs cannot be cancelled; destroying the service waits for one.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "support/support_request.h"

namespace launcher {

class SupportBundleService;

// What a new job thread is handed; owned by that thread.
struct SupportBundleTask {
    SupportBundleService* service = nullptr;
    SupportBundleRequest request;
    std::filesystem::path launcherLogDir;
};

class SupportBundleService {
public:
    using Job = std::function<SupportBundleResult(const SupportBundleRequest&, const std::filesystem::path&)>;

    // Builds bundles with BuildSupportBundle.
    SupportBundleService();
    // Runs the given job instead (tests).
    explicit SupportBundleService(Job job);
    ~SupportBundleService();
    SupportBundleService(const SupportBundleService&) = delete;
    SupportBundleService& operator=(const SupportBundleService&) = delete;

    // Starts a job unless one is running (then the arguments are dropped). Main thread only.
    void Start(SupportBundleRequest request, std::filesystem::path launcherLogDir);

    // Moves a finished job's outcome into `out`; false (and `out` untouched) when none is
    // waiting. Main thread only.
    bool TakeResult(SupportBundleResult& out);

    // Set from Start until the job's outcome is waiting.
    std::atomic<bool> busy{false};

private:
    void RunWorker(SupportBundleRequest request, std::filesystem::path launcherLogDir);
    void Publish(SupportBundleResult outcome);

    std::mutex mutex;
    bool resultReady = false;
    SupportBundleResult result;
    std::jthread worker;
    Job job;
};

}  // namespace launcher
