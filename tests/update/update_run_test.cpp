// Whole update runs of the patch service against a release published with the publisher's
// tool and served by nginx on 127.0.0.1, on real installation folders.
#include <gtest/gtest.h>

#include <memory>

#include "core/self_install.h"
#include "core/self_update.h"
#include "core/text.h"
#include "testkit/update_fixture.h"
#include "update/apply_journal.h"
#include "update/file_time.h"
#include "update/hashing.h"
#include "update/patch_service.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Six files that cover the cases of a run: a program that can really be started, a compressible
// pack, plain noise, a nested folder and an empty file. Equal calls give equal contents, so a test
// builds its next release by changing a few entries of this one, and the rest keep their hashes.
ReleaseFiles FirstRelease() {
    return {
        {"Game.exe", ReadFile(SampleGameExe())},
        {"assets/base/a.pak", TextBytes(400000, 1)},
        {"assets/base/b.pak", NoiseBytes(30000, 2)},
        {"data/maps/m1.bin", NoiseBytes(150000, 3)},
        {"data/readme.txt", "hello"},
        {"data/empty.bin", ""},
    };
}

// Packs one file and leaves the others plain, so that a run handles both kinds of object. The
// complete flag stays off; a test that wants orphans removed sets it itself.
PublishOptions WithLz4() {
    PublishOptions options;
    options.lz4 = {"assets/base/a.pak"};
    return options;
}

// Makes the cached manifest look older than 30 s, so that the next run fetches afresh.
void AgeManifestCache(const InstallFolder& install) {
    // Without this, a run that follows within 30 seconds takes the cached manifest and does not
    // see a newly published release. The file must exist already, so a run has to have succeeded
    // before.
    ASSERT_TRUE(SetTime(install / L"cache" / L"manifest.json", CurrentFileTime() - 40 * kFileTimeUnitsPerSecond));
}

// What the file adds to a run's bytesTotal, which counts the packed sizes. A path the manifest
// does not list gives 0.
std::uint64_t CompressedSizeOf(const Manifest& manifest, const std::string& path) {
    for (const AssetDesc& a : manifest.assets)
        if (a.path == path) return a.compressedSize;
    return 0;
}

struct Fixture {
    Release release;
    InstallFolder install;
    Manifest manifest;
    // Built in the constructor body, once the release can give its address and key. Being the last
    // member, it is destroyed before the folder it works on.
    std::unique_ptr<PatchService> service;

    explicit Fixture(const ReleaseFiles& files = FirstRelease(), PublishOptions options = WithLz4()) {
        manifest = release.Publish(files, options);
        service = std::make_unique<PatchService>(install.Config(release.ManifestUrl(), release.key().publicKey));
    }
    bool Ready() const { return release.started() && !manifest.assets.empty(); }
};

TEST(UpdateRun, FreshInstallThenANoOpRunThatHashesNothing) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    PatchStatus st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << f.install.Log();
    EXPECT_EQ(st.text, "Güncel");
    EXPECT_FLOAT_EQ(st.progress, 1.0f);
    EXPECT_EQ(st.build, "test build");
    EXPECT_TRUE(f.service->upToDate.load());
    EXPECT_TRUE(FilesNotMatching(f.install.root(), f.manifest).empty());
    // A finished run leaves no staging folder; what it keeps for the next run is the scan cache
    // and the manifest with its signature.
    EXPECT_FALSE(fs::exists(f.install.staging()));
    EXPECT_TRUE(fs::exists(f.install / L"cache" / L"scan_cache.bin"));
    EXPECT_TRUE(fs::exists(f.install / L"cache" / L"manifest.json"));
    EXPECT_TRUE(fs::exists(f.install / L"cache" / L"manifest.json.sig"));
    EXPECT_NE(f.install.Log().find("manifest build=test build assets=6 complete=false"), std::string::npos);

    // With every file held so that nothing can read it, a second run still ends up to date:
    // the scan trusted the cache for every file and the plan found nothing to fetch.
    std::vector<std::unique_ptr<ExclusiveHold>> holds;
    for (const AssetDesc& asset : f.manifest.assets) {
        holds.push_back(std::make_unique<ExclusiveHold>(f.install / PathFromUtf8(asset.path)));
        ASSERT_TRUE(holds.back()->held()) << asset.path;
    }
    Digest unreadable{};
    // Proves that the holds work: if the file could still be hashed, the run below would say
    // nothing about whether the scan had read it.
    ASSERT_FALSE(HashFileBlake3(f.install / L"data" / L"readme.txt", unreadable));
    AgeManifestCache(f.install);
    st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << f.install.Log();
    // Zero bytes planned means that each file was taken as current from the scan cache; a file
    // that had to be read again would have failed under its hold.
    EXPECT_EQ(st.bytesTotal, 0u);
    EXPECT_FALSE(fs::exists(f.install.staging()));
}

TEST(UpdateRun, ChangedManifestFetchesOnlyWhatChanged) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    // The times of two files that do not change between the releases. They must be the same
    // afterwards, which shows that the run did not write them again.
    const FileStamp readme = StampOf(f.install / L"data" / L"readme.txt");
    const FileStamp pak = StampOf(f.install / L"assets" / L"base" / L"a.pak");

    ReleaseFiles next = FirstRelease();
    // Same size as before with another seed, so the manifest's size for the file does not change
    // and only its hash tells the versions apart.
    next["data/maps/m1.bin"] = NoiseBytes(150000, 33);
    next["data/new.bin"] = NoiseBytes(5000, 4);
    // A pack that leaves the manifest is deleted even though this manifest is not marked complete;
    // other unlisted files go only with a complete one.
    next.erase("assets/base/b.pak");
    const Manifest second = f.release.Publish(next, WithLz4());
    ASSERT_FALSE(second.assets.empty());
    AgeManifestCache(f.install);
    const PatchStatus st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << f.install.Log();
    // The sum of exactly two downloads, the changed file and the new one. A needless fetch of any
    // non-empty file would make it larger.
    EXPECT_EQ(st.bytesTotal, CompressedSizeOf(second, "data/maps/m1.bin") + CompressedSizeOf(second, "data/new.bin"));
    EXPECT_TRUE(FilesNotMatching(f.install.root(), second).empty());
    EXPECT_EQ(StampOf(f.install / L"data" / L"readme.txt").time, readme.time);
    EXPECT_EQ(StampOf(f.install / L"assets" / L"base" / L"a.pak").time, pak.time);
    EXPECT_FALSE(fs::exists(f.install / L"assets" / L"base" / L"b.pak"));
    const std::string log = f.install.Log();
    EXPECT_NE(log.find("stale pak removed: b.pak"), std::string::npos);
    EXPECT_NE(log.find("Removed 1 stale pak(s)"), std::string::npos);
}

// Temporary files that an apply cut short left beside the manifest's files go with the
// next run, whether it changes anything or not; other files ending in ".tmp" stay.
TEST(UpdateRun, LeftoverTemporaryFilesOfTheManifestsFilesGo) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    // Each name is the full name of a manifest file plus ".tmp". The last is in upper case, since
    // the match must ignore case as Windows file names do.
    const std::vector<fs::path> left = {f.install / L"data" / L"readme.txt.tmp", f.install / L"Game.exe.tmp",
                                        f.install / L"data" / L"maps" / L"M1.BIN.TMP"};
    // Near misses: no manifest file is called "other" or "readme". The second lacks the ".txt"
    // that would make it the temporary file of readme.txt.
    const std::vector<fs::path> kept = {f.install / L"data" / L"other.tmp", f.install / L"data" / L"readme.tmp"};
    for (const fs::path& file : left) WriteFile(file, "left by a killed apply");
    for (const fs::path& file : kept) WriteFile(file, "someone else's");
    AgeManifestCache(f.install);
    // The first of two passes: here the release is unchanged, so the clean-up must happen without
    // an apply. Below, the files are put back and a changed map brings an apply.
    EXPECT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;

    ReleaseFiles next = FirstRelease();
    next["data/maps/m1.bin"] = NoiseBytes(150000, 34);
    ASSERT_FALSE(f.release.Publish(next, WithLz4()).assets.empty());
    for (const fs::path& file : left) WriteFile(file, "left by a killed apply");
    AgeManifestCache(f.install);
    EXPECT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    EXPECT_FALSE(fs::exists(left[2]));  // in the folder the apply changed
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST(UpdateRun, RepairMendsAChangeBehindUnchangedSizeAndTime) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    const fs::path map = f.install / L"data" / L"maps" / L"m1.bin";
    const FileStamp before = StampOf(map);
    // Other contents of the same size, then the old time set back. The scan recognises a file by
    // its size and time, so an ordinary run cannot notice this change.
    WriteFile(map, NoiseBytes(150000, 99));
    ASSERT_TRUE(SetTime(map, before.time));

    AgeManifestCache(f.install);
    PatchStatus st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::UpToDate);
    // The ordinary run reports success and leaves the changed file as it is. This confirms that it
    // is the repair run below that finds it, by hashing.
    EXPECT_EQ(FilesNotMatching(f.install.root(), f.manifest), std::vector<std::string>{"data/maps/m1.bin"});

    // Repair fetches the manifest afresh (the cache is not even looked at) and hashes all.
    const int cachedBefore = Occurrences(f.install.Log(), "manifest served from cache");
    st = RunToEnd(*f.service, true);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << f.install.Log();
    // Repair hashes every file but downloads only the one that differs.
    EXPECT_EQ(st.bytesTotal, CompressedSizeOf(f.manifest, "data/maps/m1.bin"));
    EXPECT_TRUE(FilesNotMatching(f.install.root(), f.manifest).empty());
    EXPECT_EQ(Occurrences(f.install.Log(), "manifest served from cache"), cachedBefore);
}

TEST(UpdateRun, StalePacksAndOrphansGoFilesOfTheFolderItselfStay) {
    PublishOptions complete = WithLz4();
    complete.complete = true;
    Fixture f(FirstRelease(), complete);
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    // Five extra files, of which two must go: c.pak as a stale pack and x.bin as an orphan. The
    // log file beside x.bin stays, and so do stray.txt in the installation folder itself and y.bin
    // in a folder that holds no manifest file.
    for (const wchar_t* extra : {L"assets\\base\\c.pak", L"data\\maps\\x.bin", L"data\\maps\\keep.log",
                                 L"stray.txt", L"data\\maps\\deeper\\y.bin"}) {
        fs::create_directories((f.install / extra).parent_path());
        WriteFile(f.install / extra, "extra");
    }
    EXPECT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    EXPECT_FALSE(fs::exists(f.install / L"assets" / L"base" / L"c.pak"));
    EXPECT_FALSE(fs::exists(f.install / L"data" / L"maps" / L"x.bin"));
    EXPECT_TRUE(fs::exists(f.install / L"data" / L"maps" / L"keep.log"));
    EXPECT_TRUE(fs::exists(f.install / L"stray.txt"));
    EXPECT_TRUE(fs::exists(f.install / L"data" / L"maps" / L"deeper" / L"y.bin"));
    std::string log = f.install.Log();
    // Packs and orphans are counted apart, so c.pak must not appear in the orphan count as well.
    EXPECT_NE(log.find("Removed 1 stale pak(s)"), std::string::npos) << log;
    EXPECT_NE(log.find("Removed 1 orphaned file(s)"), std::string::npos) << log;
    EXPECT_NE(log.find("orphan removed: data/maps/x.bin"), std::string::npos) << log;

    // A run with nothing to change tidies as well.
    WriteFile(f.install / L"data" / L"readme.old.txt", "orphan");
    AgeManifestCache(f.install);
    EXPECT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate);
    EXPECT_FALSE(fs::exists(f.install / L"data" / L"readme.old.txt"));
    // The log covers both runs: one orphan was removed in the first and one in this one.
    EXPECT_EQ(Occurrences(f.install.Log(), "Removed 1 orphaned file(s)"), 2);
}

TEST(UpdateRun, StopDuringTheScanLeavesTheScanCacheAsItWas) {
    ReleaseFiles files;
    // Twelve files of 1 MiB each, so that the scan still has work left when the stop comes after
    // the first.
    for (unsigned i = 0; i < 12; ++i) files["data/big" + std::to_string(i) + ".bin"] = NoiseBytes(1u << 20, i);
    Fixture f(files, {});
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    const std::string cacheBefore = ReadFile(f.install / L"cache" / L"scan_cache.bin");
    // 12 + 56 * 12 = 684 bytes, that is 56 for each of the twelve files on top of a fixed 12. It
    // shows that the cache covers the whole release before the scan is interrupted.
    ASSERT_EQ(cacheBefore.size(), 12u + 56u * 12u);

    // A repair run hashes every file; it is stopped once it has hashed the first. The
    // files being hashed then are finished, no further one is begun.
    PatchTestHooks hooks;
    // Called by the service during its scan with the number of files hashed so far. Stopping at
    // exactly 1 ties the stop to the progress of the scan and not to a delay.
    hooks.afterScanHash = [&](std::uint32_t done) {
        if (done == 1) f.service->RequestStop();
    };
    // The hooks have to be in place before Start, or the first file could be hashed without the
    // stop.
    f.service->SetTestHooks(hooks);
    f.service->Start(true);
    ASSERT_TRUE(WaitFor([&] { return f.service->idle.load(); }, 60s));
    const PatchStatus st = f.service->GetStatus();
    EXPECT_EQ(st.state, PatchState::Cancelled);
    EXPECT_EQ(st.text, "İptal edildi");
    EXPECT_LT(st.fileIndex, 12u);
    // A stopped scan must not save what it has so far: a cache with a few entries would make the
    // next run hash all the other files again.
    EXPECT_EQ(ReadFile(f.install / L"cache" / L"scan_cache.bin"), cacheBefore);
}

// A folder where a manifest file must go is a write failure, not a file in use, and the
// journal it leaves is given up by the next start instead of being tried at every start.
TEST(UpdateRun, FolderInAFilesPlaceIsAWriteFailureThatRecoveryGivesUp) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    ReleaseFiles next = FirstRelease();
    // Two files change, so that one is replaced before the apply reaches the blocked one. That is
    // what leaves a journal behind.
    next["data/maps/m1.bin"] = NoiseBytes(150000, 77);
    next["data/readme.txt"] = "hello again";
    ASSERT_FALSE(f.release.Publish(next, WithLz4()).assets.empty());
    fs::remove(f.install / L"data" / L"readme.txt");
    // The inner folder keeps the obstacle from being empty, so it cannot be removed like an empty
    // folder, and it shows at the end that nothing inside was deleted.
    fs::create_directories(f.install / L"data" / L"readme.txt" / L"notes");

    AgeManifestCache(f.install);
    PatchStatus st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Dosya yazılamadı: data/readme.txt");
    EXPECT_TRUE(ApplyJournalExists(f.install.staging()));  // m1.bin was replaced before it

    // With the server gone, the next start can only try the journal: it gives up on it.
    AgeManifestCache(f.install);
    // A new service stands for the next start. The port has no listener and the cached manifest is
    // too old to use, so the run has only the journal left to work from.
    PatchService offline(f.install.Config("http://127.0.0.1:" + std::to_string(FreePort()) + "/manifest.json",
                                          f.release.key().publicKey));
    st = RunToEnd(offline);
    // The failed recovery is only a warning in the log. The run goes on to ask for the manifest,
    // and it is that failure which the status shows.
    EXPECT_EQ(st.text, "Sunucuya ulaşılamadı");
    EXPECT_FALSE(ApplyJournalExists(f.install.staging()));
    EXPECT_NE(f.install.Log().find("WARN  recovery incomplete: Dosya yazılamadı: data/readme.txt"), std::string::npos)
        << f.install.Log();
    EXPECT_TRUE(fs::is_directory(f.install / L"data" / L"readme.txt" / L"notes"));
}

// The staging folder is deleted at the end of a run; a link inside it goes as a link.
TEST(UpdateRun, StagingFolderGoesWithoutFollowingALinkInside) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ScratchDir outside("outside");
    WriteFile(outside / L"precious.txt", "keep me");
    // The staging folder exists before the first run, as if an earlier run had left it, with the
    // link placed where objects are staged.
    fs::create_directories(f.install.staging() / L"objects");
    // The link is made by the host's ln, hence the Unix paths. It points at a folder outside the
    // installation, which a deletion that followed links would empty.
    const HostRun link = RunHost({"ln", "-s", UnixPath(outside.path()), UnixPath(f.install.staging() / L"objects" / L"link")});
    ASSERT_EQ(link.code, 0) << link.err;
    EXPECT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    EXPECT_EQ(ReadFile(outside / L"precious.txt"), "keep me");
    // Everything but the link went (Wine cannot remove a host's link; Windows does).
    std::error_code ec;
    // If the folder is gone altogether, the error code is set and the loop has no entries, which
    // is the good result as well.
    for (const auto& entry : fs::directory_iterator(f.install.staging() / L"objects", ec))
        EXPECT_EQ(entry.path().filename(), L"link");
}

TEST(UpdateRun, NotEnoughDiskSpaceIsRefusedWithTheMegabytes) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    PatchTestHooks hooks;
    // Stands in for the query of the disk. Returning true means that the query worked, so the run
    // has to act on the 1000 bytes.
    hooks.freeSpace = [](const fs::path&, std::uint64_t& available) {
        available = 1000;
        return true;
    };
    f.service->SetTestHooks(hooks);
    const PatchStatus st = RunToEnd(*f.service);
    std::uint64_t largest = 0;
    std::uint64_t download = 0;
    for (const AssetDesc& a : f.manifest.assets) {
        largest = std::max(largest, a.size);
        download += a.compressedSize;
    }
    // The largest file unpacked, plus a fixed 67108864 bytes (64 MB), plus the packed size of
    // everything to download. Nothing is installed yet, so all files count.
    const std::uint64_t required = largest + 67108864 + download;
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, DiskSpaceText(required));
    // The division by 1048576 drops the remainder, so the message gives whole megabytes rounded
    // down while the log has the exact bytes.
    EXPECT_EQ(st.text, "Yetersiz disk alanı: " + std::to_string(required / 1048576) + " MB gerekiyor");
    EXPECT_NE(f.install.Log().find("insufficient disk space: 1000 available, " + std::to_string(required) + " required"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(f.install / L"Game.exe"));
}

TEST(UpdateRun, RunningClientOfThisInstallationBlocksTheApply) {
    Fixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    ASSERT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    ReleaseFiles next = FirstRelease();
    next["data/readme.txt"] = "hello again";
    const Manifest second = f.release.Publish(next, WithLz4());
    ASSERT_FALSE(second.assets.empty());

    Process game = Process::Start(Quote((f.install / L"Game.exe").native()) + L" --linger=60", f.install.root());
    // The sample game writes this file once it runs; the process must be up before the update
    // looks for it.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(f.install / L"game_runs.txt"); }, 20s));
    AgeManifestCache(f.install);
    PatchStatus st = RunToEnd(*f.service);
    const std::string refusal = "Oyun çalışıyor (Game.exe). Güncelleme uygulanamıyor, oyunu kapatıp tekrar deneyin.";
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, refusal);
    EXPECT_EQ(f.service->TakeNotice(), refusal);
    // The refusal comes before the apply begins: no journal is written and no installed file is
    // touched, so there is nothing for the next start to finish.
    EXPECT_FALSE(ApplyJournalExists(f.install.staging()));
    EXPECT_EQ(ReadFile(f.install / L"data" / L"readme.txt"), "hello");
    EXPECT_FALSE(fs::is_empty(f.install.staging() / L"objects"));  // kept for the next run
    game.Kill();
    // Waits until the process has really ended, as one still closing down could block the next run
    // too.
    game.Wait(10s);

    // A client of the same name running from another folder does not count.
    ScratchDir elsewhere("elsewhere");
    fs::copy_file(SampleGameExe(), elsewhere / L"Game.exe");
    Process other = Process::Start(Quote((elsewhere / L"Game.exe").native()) + L" --linger=60", elsewhere.path());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(elsewhere / L"game_runs.txt"); }, 20s));
    // The manifest cache is not aged this time: whether the run uses the cached copy or fetches,
    // it gets the same second release.
    st = RunToEnd(*f.service);
    // The run must compare the full path of the running program, because its file name is the same
    // as the installed client's.
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text;
    EXPECT_EQ(ReadFile(f.install / L"data" / L"readme.txt"), "hello again");
    other.Kill();
}

TEST(UpdateRun, LauncherOwnFileIsStagedAndInstalledAtTheNextStart) {
    ReleaseFiles files = FirstRelease();
    files["launcher.exe"] = "the new launcher image";
    Fixture f(files);
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    const fs::path exe = f.install / L"launcher.exe";
    // Plays the part of the running launcher, with contents that differ from the manifest's, so
    // that the run has a launcher update to deliver.
    WriteFile(exe, "the running launcher");
    PatchStatus st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << f.install.Log();
    EXPECT_TRUE(f.service->launcherUpdateStaged.load());
    // The run does not touch the launcher's own file. The new image waits under the staged name,
    // and the flag tells that a restart is needed to install it.
    EXPECT_EQ(ReadFile(exe), "the running launcher");
    EXPECT_EQ(ReadFile(StagedLauncherPath(exe)), "the new launcher image");

    // While it waits, the staged file counts as the installed launcher: nothing is fetched.
    AgeManifestCache(f.install);
    st = RunToEnd(*f.service);
    EXPECT_EQ(st.state, PatchState::UpToDate);
    // The file at launcher.exe still has the old contents. If the scan compared that one, each run
    // until the restart would download the launcher again.
    EXPECT_EQ(st.bytesTotal, 0u);
    EXPECT_TRUE(f.service->launcherUpdateStaged.load());

    // The next start puts it in place; the start after that removes the old image.
    ASSERT_TRUE(InstallStagedLauncher(exe, StagedLauncherPath(exe)));
    EXPECT_EQ(ReadFile(exe), "the new launcher image");
    EXPECT_EQ(ReadFile(OldLauncherImagePath(exe)), "the running launcher");
    RemoveOldLauncherImage(exe);
    EXPECT_FALSE(fs::exists(OldLauncherImagePath(exe)));

    PatchService restarted(f.install.Config(f.release.ManifestUrl(), f.release.key().publicKey));
    AgeManifestCache(f.install);
    st = RunToEnd(restarted);
    EXPECT_EQ(st.state, PatchState::UpToDate);
    EXPECT_EQ(st.bytesTotal, 0u);
    // A new service starts without the old flag, and since the installed launcher now matches the
    // manifest, nothing sets it again.
    EXPECT_FALSE(restarted.launcherUpdateStaged.load());
}

TEST(UpdateRun, StagedNameInTheManifestIsCheckedAgainstTheRunningLauncher) {
    ReleaseFiles files = FirstRelease();
    // This is the name StagedLauncherPath gives for launcher.exe. The manifest does not list
    // launcher.exe itself, so the update is delivered under the staged name alone.
    files["launcher2.exe"] = "delivered under the staged name";
    Fixture f(files);
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    const fs::path exe = f.install / L"launcher.exe";
    WriteFile(exe, "the running launcher");
    EXPECT_EQ(RunToEnd(*f.service).state, PatchState::UpToDate) << f.install.Log();
    EXPECT_TRUE(f.service->launcherUpdateStaged.load());
    // This moves the file away from the name that the manifest lists, so a plain look at the disk
    // would now find launcher2.exe missing.
    ASSERT_TRUE(InstallStagedLauncher(exe, StagedLauncherPath(exe)));
    // Installed: the running launcher now stands for the staged name.
    PatchService restarted(f.install.Config(f.release.ManifestUrl(), f.release.key().publicKey));
    AgeManifestCache(f.install);
    const PatchStatus st = RunToEnd(restarted);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text;
    // The listed hash is compared with launcher.exe instead and matches. Otherwise each start
    // would download the file, stage it and ask for another restart without end.
    EXPECT_EQ(st.bytesTotal, 0u);
    EXPECT_FALSE(fs::exists(StagedLauncherPath(exe)));
}

}  // namespace
