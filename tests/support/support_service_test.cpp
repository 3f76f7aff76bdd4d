/*
 * Exercises the background support bundle service from the caller's side, mostly with small
 * injected jobs in place of the real builder. The usual path is Start with a request and a log
 * folder, a poll until the busy flag clears, then TakeResult, which hands an outcome over once.
 * Jobs run on another thread, so what they share with a test is atomic or guarded by a mutex, and
 * is declared before the service so that it outlives the worker. The last test runs the real
 * builder against a scratch folder and reads the zip back.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/support_bundle.h"
#include "support/support_service.h"
#include "testkit/host_zip.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A job that waits until the test lets it finish, and counts its runs.
class GatedJob {
public:
    // The returned callable keeps a pointer to this object, so the gate must outlive the service
    // that runs it.
    SupportBundleService::Job Job() {
        return [this](const SupportBundleRequest& request, const fs::path&) {
            // Counted before the wait, so a test can see that a job has started while it is still
            // held at the gate.
            ++runs;
            std::unique_lock lock(mutex_);
            // The predicate covers both a spurious wake and a gate opened before the job got here,
            // when no notification would come any more.
            opened_.wait(lock, [&] { return open_; });
            SupportBundleResult result;
            result.zipPath = request.installRoot / L"bundle.zip";
            return result;
        };
    }
    // Nothing closes the gate again, so a later run would pass straight through.
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    std::atomic<int> runs{0};

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

SupportBundleRequest RequestFor(const fs::path& root) {
    SupportBundleRequest request;
    request.installRoot = root;
    request.launcherVersion = "1.0.0";
    return request;
}

// The acquire load pairs with a release store on the worker's side: once false is seen, writes
// made before that store are visible here too.
bool Idle(const SupportBundleService& service) { return !service.busy.load(std::memory_order_acquire); }

}  // namespace

TEST(SupportBundleService, NothingToTakeBeforeAJob) {
    SupportBundleService service;
    EXPECT_FALSE(service.busy.load());
    // Filled beforehand to show that a refused TakeResult leaves the caller's record untouched.
    SupportBundleResult record{L"kept.zip", "kept"};
    EXPECT_FALSE(service.TakeResult(record));
    EXPECT_EQ(record.zipPath, L"kept.zip");
    EXPECT_EQ(record.error, "kept");
}

TEST(SupportBundleService, OneJobAtATimeAndItsResultOnce) {
    GatedJob gate;
    SupportBundleService service(gate.Job());
    service.Start(RequestFor(L"C:\\first"), L"C:\\logs");
    EXPECT_TRUE(service.busy.load());
    // The other root makes the two requests distinguishable: had this one run, the zip path would
    // start with C:\second.
    service.Start(RequestFor(L"C:\\second"), L"C:\\logs");  // dropped: the first still runs
    // Waits for the job to be inside the gate; otherwise the check below could pass merely because
    // nothing had started yet.
    ASSERT_TRUE(WaitFor([&] { return gate.runs.load() == 1; }, 10s));
    SupportBundleResult result;
    EXPECT_FALSE(service.TakeResult(result));  // nothing while it runs
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return Idle(service); }, 10s));
    ASSERT_TRUE(service.TakeResult(result));  // waiting as soon as busy is clear
    EXPECT_EQ(result.zipPath, fs::path(L"C:\\first\\bundle.zip"));
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(service.TakeResult(result));
    // Still one run after the service went idle, so the second request was not queued either.
    EXPECT_EQ(gate.runs.load(), 1);
}

TEST(SupportBundleService, FailuresOfTheJobBecomeItsErrorText) {
    SupportBundleService standard([](const SupportBundleRequest&, const fs::path&) -> SupportBundleResult {
        throw std::runtime_error("disk on fire");
    });
    standard.Start(RequestFor(L"C:\\x"), L"C:\\logs");
    ASSERT_TRUE(WaitFor([&] { return Idle(standard); }, 10s));
    // The stale path must be gone afterwards, which shows that a failure replaces the whole record
    // and not just its error text.
    SupportBundleResult result{L"stale.zip", ""};
    ASSERT_TRUE(standard.TakeResult(result));
    EXPECT_EQ(result.error, "Destek paketi hazırlanırken hata oluştu: disk on fire");
    EXPECT_TRUE(result.zipPath.empty());

    // Not even an exception of another kind leaves the service busy for good.
    SupportBundleService other([](const SupportBundleRequest&, const fs::path&) -> SupportBundleResult { throw 42; });
    other.Start(RequestFor(L"C:\\x"), L"C:\\logs");
    ASSERT_TRUE(WaitFor([&] { return Idle(other); }, 10s));
    ASSERT_TRUE(other.TakeResult(result));
    // rfind with position 0 is a prefix test. Only the start is fixed, because a thrown int
    // carries no message to append.
    EXPECT_EQ(result.error.rfind("Destek paketi hazırlanırken hata oluştu: ", 0), 0u) << result.error;
    EXPECT_TRUE(result.zipPath.empty());
}

TEST(SupportBundleService, JobsOneAfterAnother) {
    std::atomic<int> runs{0};
    std::mutex idsMutex;
    std::vector<std::thread::id> threads;
    SupportBundleService service([&](const SupportBundleRequest& request, const fs::path&) {
        {
            std::lock_guard lock(idsMutex);
            threads.push_back(std::this_thread::get_id());
        }
        ++runs;
        return SupportBundleResult{request.installRoot, ""};
    });
    for (int i = 0; i < 5; ++i) {
        // The += operator on a path appends text without a separator, giving C:\job0 to C:\job4.
        service.Start(RequestFor(fs::path(L"C:\\job") += std::to_wstring(i)), L"C:\\logs");
        ASSERT_TRUE(WaitFor([&] { return Idle(service); }, 10s));
        SupportBundleResult result;
        ASSERT_TRUE(service.TakeResult(result));
        EXPECT_EQ(result.zipPath, fs::path(L"C:\\job") += std::to_wstring(i));
    }
    // An outcome not taken is replaced by the next job's.
    service.Start(RequestFor(L"C:\\untaken"), L"C:\\logs");
    ASSERT_TRUE(WaitFor([&] { return Idle(service); }, 10s));
    service.Start(RequestFor(L"C:\\latest"), L"C:\\logs");
    ASSERT_TRUE(WaitFor([&] { return Idle(service); }, 10s));
    SupportBundleResult result;
    ASSERT_TRUE(service.TakeResult(result));
    EXPECT_EQ(result.zipPath, fs::path(L"C:\\latest"));
    EXPECT_FALSE(service.TakeResult(result));
    // Five runs from the loop plus the untaken and the latest one.
    EXPECT_EQ(runs.load(), 7);
    std::lock_guard lock(idsMutex);
    // The caller's thread must not appear among the recorded ids: Start may not run a job inline.
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SupportBundleService, DestroyingTheServiceWaitsForTheJob) {
    std::atomic<bool> finished{false};
    {
        SupportBundleService service([&](const SupportBundleRequest&, const fs::path&) {
            // Long enough for the destructor to be reached while the job is still running; without
            // a wait there, the flag would still be false below.
            std::this_thread::sleep_for(400ms);
            finished = true;
            return SupportBundleResult{L"done.zip", ""};
        });
        service.Start(RequestFor(L"C:\\x"), L"C:\\logs");
    }
    EXPECT_TRUE(finished.load());
}

TEST(SupportBundleService, BuildsARealBundle) {
    ScratchDir scratch("service");
    const fs::path root = scratch / L"Game";
    const fs::path desktop = scratch / L"Desktop";
    fs::create_directories(desktop);
    WriteFile(root / L"engine" / L"launcher" / L"launcher.log", "started\n");
    WriteFile(root / L"settings.json", R"({"sound": {"music_volume": 40}})");
    // The injected desktop folder sends the bundle into the scratch directory instead of the real
    // desktop of the user running the tests.
    SupportBundleService service([&](const SupportBundleRequest& request, const fs::path& logs) {
        return BuildSupportBundleWithDesktop(request, logs, desktop);
    });
    service.Start(RequestFor(root), root / L"engine" / L"launcher");
    ASSERT_TRUE(WaitFor([&] { return Idle(service); }, 60s));
    SupportBundleResult result;
    ASSERT_TRUE(service.TakeResult(result));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.zipPath.parent_path(), desktop);
    const HostZip zip = ReadZipOnHost(result.zipPath);
    ASSERT_TRUE(zip.read) << zip.error;
    // Asserted, not just expected, because the next line dereferences the entry.
    ASSERT_NE(zip.Find("logs/launcher/launcher.log"), nullptr);
    EXPECT_EQ(zip.Find("logs/launcher/launcher.log")->data, "started\n");
    EXPECT_NE(zip.Find("settings.json"), nullptr);
    EXPECT_NE(zip.Find("system_info.txt"), nullptr);
}
