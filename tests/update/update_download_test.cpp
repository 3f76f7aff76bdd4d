// The download stage of a run against the fault server: failed objects, a cancel while
// objects arrive slowly, and the download figures.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "testkit/update_fixture.h"
#include "update/patch_service.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Runs the patch service while a fault server hands out the objects, so that a test can make
// single objects fail or arrive slowly. The fixture publishes a release whose manifest points at
// that server, turns the assets into serving rules and builds services with fast retries. A test
// sets the rules first, then runs the service, and judges the outcome by the status, the log, the
// files on disk and the server's request counts. Stops are tried both during the download, where
// they cancel, and during the apply, where they do not.
ReleaseFiles FourObjects() {
    return {{"data/a.bin", NoiseBytes(3000, 1)},
            {"data/b.bin", NoiseBytes(3000, 2)},
            {"data/c.bin", NoiseBytes(3000, 3)},
            {"data/d.bin", NoiseBytes(3000, 4)}};
}

// Objects addressed on the fault server, each served from the publisher's output unless a
// rule says otherwise.
struct DownloadFixture {
    Release release;
    InstallFolder install;
    FaultServer faults;
    Manifest manifest;

    explicit DownloadFixture(const ReleaseFiles& files = FourObjects()) {
        // The object address goes into the manifest, so the fault server must exist before the
        // release is published; the order of the members sees to that. The manifest itself still
        // comes from the release's own address.
        manifest = release.Publish(files, {}, faults.Url("/objects"));
    }
    bool Ready() const { return release.started() && faults.started() && !manifest.assets.empty(); }
    nlohmann::json Rules(const nlohmann::json& overrides = nlohmann::json::object()) const {
        nlohmann::json rules = nlohmann::json::object();
        for (const AssetDesc& a : manifest.assets)
            rules["/objects/" + a.path] = {{"file", UnixPath(release.ServedFolder() / L"objects" / PathFromUtf8(a.path))}};
        // An override replaces the whole rule of its path and is not merged with it. A rule that
        // just slows an object down must therefore name its file again, as the trickle rules below
        // do.
        for (const auto& [path, rule] : overrides.items()) rules[path] = rule;
        return rules;
    }
    std::unique_ptr<PatchService> Service(std::int32_t workers = 4) const {
        PatchConfig config = install.Config(release.ManifestUrl(), release.key().publicKey);
        config.downloadWorkers = workers;
        auto service = std::make_unique<PatchService>(config);
        PatchTestHooks hooks;
        // Shrinks the wait between download attempts, so that tests with failing objects do not
        // spend their time in it.
        hooks.downloadRetryUnit = 1ms;
        service->SetTestHooks(hooks);
        return service;
    }
};

TEST(DownloadStage, AllObjectsArriveWithTheirFigures) {
    DownloadFixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_TRUE(f.faults.SetRules(f.Rules()));
    auto service = f.Service();
    const PatchStatus st = RunToEnd(*service);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << f.install.Log();
    // Four objects of 3000 bytes. None is published with LZ4, so the bytes to download equal the
    // file sizes.
    EXPECT_EQ(st.bytesTotal, 12000u);
    EXPECT_EQ(st.bytesDone, 12000u);
    EXPECT_TRUE(FilesNotMatching(f.install.root(), f.manifest).empty());
    for (const AssetDesc& a : f.manifest.assets) EXPECT_EQ(f.faults.Count("/objects/" + a.path), 1) << a.path;
}

TEST(DownloadStage, FailedObjectsAreNamedAndTheRestIsKept) {
    DownloadFixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_TRUE(f.faults.SetRules(f.Rules({{"/objects/data/a.bin", {{"status", 404}}},
                                            {"/objects/data/b.bin", {{"status", 500}}},
                                            {"/objects/data/d.bin", {{"status", 404}}}})));
    auto service = f.Service(1);  // one worker: the objects finish in the list's order
    const PatchStatus st = RunToEnd(*service);
    EXPECT_EQ(st.state, PatchState::Failed);
    // The number in brackets counts every failed object, while the text names just the first two;
    // data/d.bin is found in the log alone.
    EXPECT_EQ(st.text, "İndirme başarısız (3 dosya): data/a.bin, data/b.bin");
    EXPECT_EQ(st.lastError, st.text);
    const std::string log = f.install.Log();
    for (const char* line : {"ERROR failed object: data/a.bin", "ERROR failed object: data/b.bin",
                             "ERROR failed object: data/d.bin"})
        EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(f.install / L"data" / L"c.bin"));  // nothing is applied
    EXPECT_TRUE(fs::exists(f.install.staging() / L"objects"));  // c.bin's object waits there

    // Once the server behaves, the next run fetches only what is missing.
    ASSERT_TRUE(f.faults.SetRules(f.Rules()));
    ASSERT_TRUE(f.faults.ResetCounts());
    EXPECT_EQ(RunToEnd(*service).state, PatchState::UpToDate) << f.install.Log();
    // The object of c.bin was kept in the staging folder by the failed run, so the second run does
    // not ask for it again.
    EXPECT_EQ(f.faults.Count("/objects/data/c.bin"), 0);
    EXPECT_EQ(f.faults.Count("/objects/data/a.bin"), 1);
    EXPECT_TRUE(FilesNotMatching(f.install.root(), f.manifest).empty());
}

TEST(DownloadStage, CancelWhileObjectsTrickleInEndsPromptly) {
    DownloadFixture f({{"data/big.bin", NoiseBytes(4000000, 7)}});
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_TRUE(f.faults.SetRules(f.Rules({{"/objects/data/big.bin",
                                            {{"file", UnixPath(f.release.ServedFolder() / L"objects" / L"data" / L"big.bin")},
                                             {"trickle", {16384, 50}}}}})));
    auto service = f.Service();
    service->Start(false);
    ASSERT_TRUE(WaitFor(
        [&] {
            const PatchStatus st = service->GetStatus();
            return st.state == PatchState::Downloading && st.bytesDone > 0;
        },
        30s));
    const PatchStatus during = service->GetStatus();
    EXPECT_EQ(during.text, "İndiriliyor...");
    EXPECT_EQ(during.bytesTotal, 4000000u);
    EXPECT_EQ(during.fileCount, 1u);
    EXPECT_TRUE(during.busy);
    const auto asked = std::chrono::steady_clock::now();
    service->RequestStop();
    ASSERT_TRUE(WaitFor([&] { return service->idle.load(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    const PatchStatus st = service->GetStatus();
    EXPECT_EQ(st.state, PatchState::Cancelled);
    EXPECT_EQ(st.text, "İptal edildi");
    EXPECT_FALSE(fs::exists(f.install / L"data" / L"big.bin"));
    EXPECT_FALSE(service->upToDate.load());
    // A cancel is logged as one, not as failed downloads.
    const std::string log = f.install.Log();
    EXPECT_EQ(Occurrences(log, "INFO  download cancelled (0 of 1 object(s) finished)"), 1) << log;
    EXPECT_EQ(log.find("indirme hata"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(DownloadStage, ShutdownJoinCancelsARunningDownload) {
    DownloadFixture f({{"data/big.bin", NoiseBytes(2000000, 8)}});
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_TRUE(f.faults.SetRules(f.Rules({{"/objects/data/big.bin",
                                            {{"file", UnixPath(f.release.ServedFolder() / L"objects" / L"data" / L"big.bin")},
                                             {"trickle", {16384, 50}}}}})));
    auto service = f.Service();
    service->Start(false);
    ASSERT_TRUE(WaitFor([&] { return service->GetStatus().state == PatchState::Downloading; }, 30s));
    service->Join();
    EXPECT_TRUE(service->idle.load());
    EXPECT_EQ(service->GetStatus().state, PatchState::Cancelled);
    const std::string log = f.install.Log();
    EXPECT_EQ(Occurrences(log, "INFO  download cancelled (0 of 1 object(s) finished)"), 1) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// Equal content as an LZ4 object and as a plain file directly in the installation folder:
// each kind has an object file of its own, and both files install.
TEST(DownloadStage, EqualContentAsLz4AndAsAPlainFileInstallsBoth) {
    Release release;
    InstallFolder install;
    const std::string content = TextBytes(200000, 5);
    PublishOptions options;
    options.lz4 = {"assets/base/*"};
    const Manifest manifest = release.Publish({{"notes.txt", content}, {"assets/base/copy.pak", content}}, options);
    ASSERT_TRUE(release.started() && manifest.assets.size() == 2) << release.PublishError();
    PatchService service(install.Config(release.ManifestUrl(), release.key().publicKey));
    const PatchStatus st = RunToEnd(service);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << install.Log();
    EXPECT_EQ(st.bytesTotal, manifest.assets[0].compressedSize + manifest.assets[1].compressedSize);  // both fetched
    EXPECT_TRUE(FilesNotMatching(install.root(), manifest).empty());
}

// Past its download stage a run completes: a stop asked for during the apply (as shutdown
// asks) is not honoured, and the join waits for the run's end.
TEST(DownloadStage, StopDuringTheApplyLetsTheRunComplete) {
    DownloadFixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_TRUE(f.faults.SetRules(f.Rules()));
    auto service = f.Service();
    std::atomic<bool> applying{false};
    PatchTestHooks hooks;
    hooks.afterApplyProgress = [&](std::uint32_t done, std::uint32_t) {
        // Holds the run after its first applied file for half a second, which gives the test time
        // to call Join while files are still waiting to be replaced. The flag is atomic because
        // the hook runs inside the service's run while the test polls it.
        if (done != 1) return;
        applying = true;
        SleepMs(500);
    };
    service->SetTestHooks(hooks);
    service->Start(false);
    ASSERT_TRUE(WaitFor([&] { return applying.load(); }, 30s));
    service->Join();
    const PatchStatus st = service->GetStatus();
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text;
    EXPECT_TRUE(FilesNotMatching(f.install.root(), f.manifest).empty());
}

}  // namespace
