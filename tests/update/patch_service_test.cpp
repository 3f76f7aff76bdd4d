// The patch service's mechanics without a network: flags, setters, the speed and
// remaining-time estimate, notices, the installed-game test and a worker that cannot start.
#include <gtest/gtest.h>

#include "testkit/testkit.h"
#include "update/apply_journal.h"
#include "update/downloader.h"
#include "update/installer.h"
#include "update/patch_service.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Times passed to OnDownloadProgressAt are in nanoseconds. The tests supply them, so speeds come
// out exact without any sleeping.
constexpr std::int64_t kSecond = 1000000000;

// The member order matters. Members are initialised from top to bottom, so dir exists before root
// is derived from it, and root before Config() reads it to build the service. Destruction runs the
// other way, so the service is gone before its scratch folder.
struct Service {
    ScratchDir dir{"service"};
    fs::path root = dir / L"Game";
    PatchService service{Config()};
    PatchConfig Config() {
        fs::create_directories(root);
        // No manifest address is set, so a run started with this configuration fails early and
        // needs no server.
        PatchConfig config;
        config.dataRoot = root;
        config.stagingDir = root / L"engine" / L"launcher" / L"tmp";
        config.launcherExePath = root / L"launcher.exe";
        config.downloadRateLimit = 2048;
        return config;
    }
};

DownloadProgress Report(std::uint64_t done, std::uint64_t total, std::uint32_t files = 0, std::uint32_t count = 0) {
    DownloadProgress p;
    p.bytesDone = done;
    p.bytesTotal = total;
    p.filesDone = files;
    p.filesTotal = count;
    return p;
}

TEST(PatchService, FreshServiceState) {
    Service s;
    const PatchStatus status = s.service.GetStatus();
    EXPECT_EQ(status.state, PatchState::Idle);
    EXPECT_EQ(status.text, "Hazır");
    EXPECT_FALSE(status.busy);
    EXPECT_TRUE(s.service.idle.load());
    EXPECT_FALSE(s.service.upToDate.load());
    EXPECT_FALSE(s.service.manifestUnavailable.load());
    EXPECT_FALSE(s.service.launcherUpdateStaged.load());
    // The limit set in Config() is in force from construction, before any run.
    EXPECT_EQ(s.service.rateLimit.load(), 2048u);
    EXPECT_EQ(s.service.GetExecutable(), "Game.exe");
    // Neither does anything without a run.
    s.service.RequestStop();
    s.service.Join();
    EXPECT_TRUE(s.service.idle.load());
}

TEST(PatchService, FirstReportOnlyStartsTheSampler) {
    Service s;
    // A speed needs two samples, so this report just sets the base of 1000 bytes at 5 s. The
    // fraction is available at once: 1000 / 10000.
    s.service.OnDownloadProgressAt(Report(1000, 10000, 1, 4), 5 * kSecond);
    PatchStatus st = s.service.GetStatus();
    EXPECT_EQ(st.speed, 0.0);
    EXPECT_EQ(st.etaSeconds, 0.0);
    EXPECT_EQ(st.bytesDone, 1000u);
    EXPECT_EQ(st.fileIndex, 1u);
    EXPECT_EQ(st.fileCount, 4u);
    EXPECT_FLOAT_EQ(st.progress, 0.1f);

    // Under a second: bytes and progress move, the speed does not.
    s.service.OnDownloadProgressAt(Report(3000, 10000, 2, 4), 5 * kSecond + kSecond / 2);
    st = s.service.GetStatus();
    EXPECT_EQ(st.speed, 0.0);
    EXPECT_EQ(st.bytesDone, 3000u);
    EXPECT_FLOAT_EQ(st.progress, 0.3f);

    // Two seconds after the first sample, 2000 more bytes: 1000 B/s, 7000 B left.
    s.service.OnDownloadProgressAt(Report(3000, 10000, 2, 4), 7 * kSecond);
    st = s.service.GetStatus();
    EXPECT_DOUBLE_EQ(st.speed, 1000.0);
    EXPECT_DOUBLE_EQ(st.etaSeconds, 7.0);

    // The next sample is smoothed: 0.6 * 1000 + 0.4 * 3000.
    s.service.OnDownloadProgressAt(Report(6000, 10000, 3, 4), 8 * kSecond);
    st = s.service.GetStatus();
    EXPECT_DOUBLE_EQ(st.speed, 1800.0);
    EXPECT_NEAR(st.etaSeconds, 4000.0 / 1800.0, 1e-9);
}

TEST(PatchService, FewerBytesThanTheLastSampleCutTheSpeed) {
    Service s;
    s.service.OnDownloadProgressAt(Report(0, 100000), 0);
    s.service.OnDownloadProgressAt(Report(50000, 100000), kSecond);
    EXPECT_DOUBLE_EQ(s.service.GetStatus().speed, 50000.0);
    // The drop of 30000 bytes counts as no progress, not as a negative speed: 0.6 * 50000 + 0.4 *
    // 0 = 30000. Using the negative difference would give 18000.
    s.service.OnDownloadProgressAt(Report(20000, 100000), 2 * kSecond);  // a partial object discarded
    const PatchStatus st = s.service.GetStatus();
    EXPECT_DOUBLE_EQ(st.speed, 30000.0);
    // The fraction never moves back within the stage.
    EXPECT_FLOAT_EQ(st.progress, 0.5f);
}

TEST(PatchService, SlowSpeedGivesNoEtaAndBytesAreCapped) {
    Service s;
    s.service.OnDownloadProgressAt(Report(0, 100), 0);
    s.service.OnDownloadProgressAt(Report(1, 100), kSecond);
    PatchStatus st = s.service.GetStatus();
    EXPECT_DOUBLE_EQ(st.speed, 1.0);
    // 99 bytes at 1 B/s would be 99 s, but so low a speed gives no estimate and 0 is reported
    // instead.
    EXPECT_EQ(st.etaSeconds, 0.0);

    // More bytes than the total are cut to the total, so the fraction cannot pass 1.
    s.service.OnDownloadProgressAt(Report(500, 100), kSecond + 1);
    st = s.service.GetStatus();
    EXPECT_EQ(st.bytesDone, 100u);
    EXPECT_FLOAT_EQ(st.progress, 1.0f);

    Service other;
    // Sets a fraction of 1 / 4 first, so that the report without a total has something to leave
    // unchanged. A total of 0 must not be divided by.
    other.service.OnApplyProgress(1, 4);
    other.service.OnDownloadProgressAt(Report(10, 0), 0);  // no total: fraction unchanged
    EXPECT_FLOAT_EQ(other.service.GetStatus().progress, 0.25f);
}

TEST(PatchService, FinalStatesAndErrorText) {
    Service s;
    s.service.SetStage(PatchState::Downloading, "İndiriliyor...");
    s.service.OnDownloadProgressAt(Report(0, 100, 0, 2), 0);
    // Gives a speed of 50 B/s, so the 0 after SetFinal shows that the speed was cleared and not
    // merely never set.
    s.service.OnDownloadProgressAt(Report(50, 100, 1, 2), kSecond);
    s.service.SetFinal(PatchState::Failed, "Sunucuya ulaşılamadı");
    PatchStatus st = s.service.GetStatus();
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.lastError, "Sunucuya ulaşılamadı");
    EXPECT_FALSE(st.busy);
    EXPECT_EQ(st.speed, 0.0);
    // Byte and file counts outlive the failure, so the status still tells how far the run got.
    EXPECT_EQ(st.bytesDone, 50u);
    EXPECT_EQ(st.fileIndex, 1u);
    EXPECT_FALSE(s.service.upToDate.load());
    EXPECT_TRUE(s.service.idle.load());

    s.service.SetFinal(PatchState::UpToDate, "Güncel");
    st = s.service.GetStatus();
    // The download had stopped at one half; the UpToDate state itself fills the bar.
    EXPECT_FLOAT_EQ(st.progress, 1.0f);
    EXPECT_TRUE(s.service.upToDate.load());
}

TEST(PatchService, NoticeIsTakenOnceAndALaterOneReplacesIt) {
    Service s;
    EXPECT_EQ(s.service.TakeNotice(), "");
    s.service.SetFinalWithNotice(PatchState::Failed, "first");
    s.service.SetFinalWithNotice(PatchState::Failed, "second");
    // There is one slot and no queue, so "first" is lost. Taking the notice empties the slot,
    // while lastError is kept apart and stays.
    EXPECT_EQ(s.service.TakeNotice(), "second");
    EXPECT_EQ(s.service.TakeNotice(), "");
    EXPECT_EQ(s.service.GetStatus().lastError, "second");
}

TEST(PatchService, IsGameInstalled) {
    Service s;
    EXPECT_FALSE(s.service.IsGameInstalled());
    fs::create_directories(s.root / L"assets" / L"base");
    WriteFile(s.root / L"assets" / L"base" / L"x.PAK", "p");
    EXPECT_FALSE(s.service.IsGameInstalled());  // capitals do not count as a pack
    // A different base name is needed here: where case is ignored, x.pak would open the existing
    // x.PAK and leave its capitals in place.
    WriteFile(s.root / L"assets" / L"base" / L"y.pak", "p");
    EXPECT_TRUE(s.service.IsGameInstalled());
    // Without the pack, the Game.exe check below stands on its own.
    fs::remove(s.root / L"assets" / L"base" / L"y.pak");

    fs::create_directories(s.root / L"Game.exe");  // a folder of that name counts
    EXPECT_TRUE(s.service.IsGameInstalled());
    fs::remove(s.root / L"Game.exe");
    EXPECT_FALSE(s.service.IsGameInstalled());

    // Neither a pack nor Game.exe is left on disk, so the final state alone makes the answer true.
    s.service.SetFinal(PatchState::UpToDate, "Güncel");
    EXPECT_TRUE(s.service.IsGameInstalled());
    AssetDesc pending;
    pending.path = "Game.exe";
    pending.size = 1;
    // This has to be the folder that Config() sets as stagingDir; if the two drift apart, the
    // service looks for the journal elsewhere.
    ASSERT_TRUE(WriteApplyJournal(s.root / L"engine" / L"launcher" / L"tmp", {pending}));
    EXPECT_FALSE(s.service.IsGameInstalled());  // an unfinished apply outweighs everything
}

TEST(PatchService, WorkerThatCannotStartEndsTheRunAsFailed) {
    Service s;
    PatchTestHooks hooks;
    hooks.failThreadStart = true;
    s.service.SetTestHooks(hooks);
    // The status is read without waiting. With no worker to finish the run, Start has to set the
    // final state and idle itself before it returns; otherwise anything waiting for idle would
    // wait in vain.
    s.service.Start(false);
    const PatchStatus st = s.service.GetStatus();
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Beklenmeyen hata oluştu");
    EXPECT_EQ(st.lastError, "Beklenmeyen hata oluştu");
    EXPECT_FALSE(st.busy);
    EXPECT_TRUE(s.service.idle.load());
    s.service.Join();
}

TEST(PatchService, StartAfterAFinishedRunResetsTheStatus) {
    Service s;
    s.service.SetFinal(PatchState::Failed, "x");
    s.service.launcherUpdateStaged.store(true);
    // No manifest address: the run fails at once, then a second run does the same.
    s.service.Start(false);
    // The wait works just when Start clears idle before returning and the worker sets the final
    // status before it sets idle again. In the other order the text could be read too early.
    ASSERT_TRUE(WaitFor([&] { return s.service.idle.load(); }, 20s));
    PatchStatus st = s.service.GetStatus();
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Sürüm adresi geçersiz");
    EXPECT_TRUE(st.build.empty());
    // There is no Join between the runs, so Start has to deal with the finished worker of the
    // previous one.
    s.service.Start(false);
    ASSERT_TRUE(WaitFor([&] { return s.service.idle.load(); }, 20s));
    EXPECT_EQ(s.service.GetStatus().text, "Sürüm adresi geçersiz");
    // The flag set before the first run survives both, so a new run does not reset it. A bad
    // address also does not count as an unavailable manifest.
    EXPECT_TRUE(s.service.launcherUpdateStaged.load());
    EXPECT_FALSE(s.service.manifestUnavailable.load());
}

TEST(PatchPipelineTexts, DownloadFailureAndDiskSpace) {
    AssetDesc a, b, c;
    a.path = "data/a.bin";
    b.path = "data/b.bin";
    c.path = "c.bin";
    EXPECT_EQ(DescribeDownloadFailure({a}), "İndirme başarısız (1 dosya): data/a.bin");
    // The count covers all the files, but no more than two paths are listed, which keeps the
    // message short.
    EXPECT_EQ(DescribeDownloadFailure({a, b, c}), "İndirme başarısız (3 dosya): data/a.bin, data/b.bin");
    // 70000000 / 1048576 is about 66.8 and is rounded down to 66.
    EXPECT_EQ(DiskSpaceText(70000000), "Yetersiz disk alanı: 66 MB gerekiyor");
}

TEST(PatchPipelineTexts, ApplyErrors) {
    // The path is set once and just the code changes, so each text depends on the code alone.
    ApplyResult r;
    r.currentPath = "data/x.bin";
    r.code = ApplyError::ObjectMissing;
    EXPECT_EQ(DescribeApplyError(r), "İndirilen dosya bulunamadı: data/x.bin");
    r.code = ApplyError::Corrupt;
    EXPECT_EQ(DescribeApplyError(r), "İndirilen dosya bozuk: data/x.bin");
    r.code = ApplyError::InUse;
    EXPECT_EQ(DescribeApplyError(r), "Dosya kullanımda: data/x.bin — oyunu kapatıp tekrar deneyin");
    r.code = ApplyError::WriteFailed;
    EXPECT_EQ(DescribeApplyError(r), "Dosya yazılamadı: data/x.bin");
}

TEST(PatchPipelineTexts, CaseRulesAndCacheAge) {
    EXPECT_TRUE(EqualsIgnoreCase("Data/Launcher.EXE", "data/launcher.exe"));
    // One text being the start of the other is not enough; the lengths must agree too.
    EXPECT_FALSE(EqualsIgnoreCase("data/a", "data/ab"));
    AssetDesc a;
    a.path = "Launcher2.exe";
    EXPECT_TRUE(ContainsPathIgnoreCase({a}, "launcher2.EXE"));
    EXPECT_FALSE(ContainsPathIgnoreCase({a}, "launcher.exe"));

    // Times count in units of 100 ns, so 300000000 units are 30 s. The limit is inclusive.
    const std::uint64_t now = 133000000000000000ULL;
    EXPECT_TRUE(IsManifestCacheFresh(now, now));
    EXPECT_TRUE(IsManifestCacheFresh(now, now - 300000000));    // exactly 30 s
    EXPECT_FALSE(IsManifestCacheFresh(now, now - 300000001));   // 30 s and 100 ns
    EXPECT_FALSE(IsManifestCacheFresh(now, now + 1));           // from the future
}

TEST(PatchPipelineFiles, WriteProbeAndCappedRead) {
    ScratchDir dir("probe");
    // Neither folder exists yet, so the probe has to create the whole path. It leaves the folders
    // behind but not its own file.
    EXPECT_TRUE(IsDirectoryWritable(dir / L"a" / L"b"));
    EXPECT_TRUE(fs::is_directory(dir / L"a" / L"b"));
    EXPECT_FALSE(fs::exists(dir / L"a" / L"b" / L".vl_write_probe"));

    // Filled beforehand, so the read of an empty file has to clear it.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    WriteFile(dir / L"empty", "");
    EXPECT_TRUE(ReadFileCapped(dir / L"empty", 10, bytes));
    EXPECT_TRUE(bytes.empty());
    WriteFile(dir / L"five", "12345");
    // The cap is inclusive, and a file below it is accepted, as the empty one was with a cap of
    // 10. A file above it is refused, not cut short.
    EXPECT_TRUE(ReadFileCapped(dir / L"five", 5, bytes));
    EXPECT_EQ(bytes.size(), 5u);
    EXPECT_FALSE(ReadFileCapped(dir / L"five", 4, bytes));
    EXPECT_FALSE(ReadFileCapped(dir / L"missing", 4, bytes));
}

}  // namespace
