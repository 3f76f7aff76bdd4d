// Crash safety: a run killed in the middle of its apply leaves the journal, no file is ever
// half-written, and the next start finishes the apply from what the disk holds before
// anything else, without the manifest; until then the installation does not count as
// playable.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "core/text.h"
#include "testkit/kill_run.h"
#include "testkit/update_fixture.h"
#include "update/apply_journal.h"
#include "update/hashing.h"
#include "update/patch_service.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChild = "UpdateCrash.ChildRun";
constexpr const wchar_t* kHoldVariable = L"LAUNCHER_TEST_HOLD_FILE";
constexpr const wchar_t* kMarkersVariable = L"LAUNCHER_TEST_HOLD_MARKERS";

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

ReleaseFiles Files(unsigned seed) {
    ReleaseFiles files;
    // With an even i the size is 100000 bytes in both releases and the content alone differs. With
    // an odd i it is 101000 for seed 1 and 102000 for seed 2, so the change shows in the size as
    // well.
    for (unsigned i = 0; i < 6; ++i)
        files["data/file" + std::to_string(i) + ".bin"] = NoiseBytes(100000 + 1000 * (i % 2) * seed, seed * 10 + i);
    files["data/same.bin"] = "unchanged";
    return files;
}

// A launcher, the game, and files the next release changes or keeps.
ReleaseFiles Before() {
    ReleaseFiles files = Files(1);
    files["launcher.exe"] = "MZ" + NoiseBytes(150000, 91);
    files["Game.exe"] = "MZ" + NoiseBytes(60000, 92);
    files["x/a.bin"] = NoiseBytes(300000, 93);
    return files;
}

// A new launcher; x/a.bin (changed) and x/b.bin (new) share one object, as do the new
// y/c.bin and y/d.bin and three new empty files; new files with repeated contents. In
// list order the changed files of data/ come first, then the new names, the launcher,
// and x/a.bin before x/b.bin.
ReleaseFiles After() {
    ReleaseFiles files = Files(2);
    files["launcher.exe"] = "MZ" + NoiseBytes(150000, 191);
    files["Game.exe"] = "MZ" + NoiseBytes(60000, 92);
    files["x/a.bin"] = files["x/b.bin"] = NoiseBytes(300000, 193);
    files["y/c.bin"] = files["y/d.bin"] = NoiseBytes(5000, 194);
    files["e/one.bin"] = files["e/two.bin"] = files["f/three.bin"] = "";
    for (unsigned j = 0; j < 40; ++j) files["new/n" + std::to_string(j) + ".bin"] = TextBytes(3000 + j % 5, j % 5);
    return files;
}

// A release published, an installation brought up to date with its first version, and
// the second version served.
struct TwoReleases {
    Release release;
    Manifest first;
    Manifest second;
    InstallFolder pristine{"pristine"};

    TwoReleases(const ReleaseFiles& before, const ReleaseFiles& after) {
        first = release.Publish(before);
        if (first.assets.empty()) return;
        PatchService service(pristine.Config(release.ManifestUrl(), release.key().publicKey));
        if (RunToEnd(service).state != PatchState::UpToDate) first = {};
        second = release.Publish(after);
    }
    bool ready() const { return !first.assets.empty() && !second.assets.empty(); }

    PatchStatus RunTo(const InstallFolder& install, const std::string& manifestUrl) const {
        PatchService service(install.Config(manifestUrl, release.key().publicKey));
        return RunToEnd(service);
    }
};

// The server's address with nothing listening: no manifest, as on a start without network.
std::string Unreachable() { return "http://127.0.0.1:" + std::to_string(FreePort()) + "/manifest.json"; }

void ForgetCachedManifest(const InstallFolder& install) {
    std::error_code ec;
    fs::remove(install / L"cache" / L"manifest.json", ec);
    fs::remove(install / L"cache" / L"manifest.json.sig", ec);
}

// Each file holds the content of one of the two releases, whole.
std::vector<std::string> HalfWritten(const fs::path& root, const Manifest& before, const Manifest& after,
                                     int& newer) {
    std::map<std::string, Digest> old;
    for (const AssetDesc& a : before.assets) old[a.path] = a.blake3;
    std::vector<std::string> wrong;
    newer = 0;
    for (const AssetDesc& a : after.assets) {
        Digest d{};
        if (!HashFileBlake3(root / PathFromUtf8(a.path), d)) {
            wrong.push_back(a.path);
            continue;
        }
        // A file that is the same in both releases, such as data/same.bin, matches both digests
        // and does not count as newer.
        if (d == a.blake3 && d != old[a.path]) ++newer;
        if (d != a.blake3 && d != old[a.path]) wrong.push_back(a.path);
    }
    return wrong;
}

// Holds a file open in another process, with no sharing at all, until released.
class HeldElsewhere {
public:
    explicit HeldElsewhere(const fs::path& file) {
        SetEnvironmentVariableW(kHoldVariable, file.c_str());
        SetEnvironmentVariableW(kMarkersVariable, markers_.path().c_str());
        process_ = Process::Start(Quote(ThisProgram().native()) + L" --gtest_filter=UpdateCrash.HoldFile");
        SetEnvironmentVariableW(kHoldVariable, nullptr);
        SetEnvironmentVariableW(kMarkersVariable, nullptr);
        held_ = WaitFor([&] { return Exists(markers_ / L"held"); }, 30s);
    }
    ~HeldElsewhere() { Release(); }
    bool held() const { return held_; }
    void Release() {
        WriteFile(markers_ / L"release", "");
        process_.Wait(30s);
        held_ = false;
    }

private:
    ScratchDir markers_{"hold"};
    Process process_;
    bool held_ = false;
};

}  // namespace

// The run that gets killed, started by the tests below in a process of its own.
TEST(UpdateCrash, ChildRun) {
    if (!RunUpdateUntilKilled()) GTEST_SKIP() << "only run as a crash test's child";
}

// HeldElsewhere's process.
TEST(UpdateCrash, HoldFile) {
    const std::wstring file = EnvironmentValue(kHoldVariable);
    if (file.empty()) GTEST_SKIP() << "only run as a crash test's helper";
    const fs::path markers(EnvironmentValue(kMarkersVariable));
    ExclusiveHold hold{fs::path(file)};
    ASSERT_TRUE(hold.held());
    WriteFile(markers / L"held", "");
    WaitFor([&] { return Exists(markers / L"release"); }, 120s);
}

TEST(UpdateCrash, RunKilledMidApplyIsRecoveredByTheNextRun) {
    Release release;
    InstallFolder install;
    const Manifest first = release.Publish(Files(1));
    ASSERT_FALSE(first.assets.empty()) << release.PublishError();
    {
        PatchService service(install.Config(release.ManifestUrl(), release.key().publicKey));
        ASSERT_EQ(RunToEnd(service).state, PatchState::UpToDate) << install.Log();
    }
    const Manifest second = release.Publish(Files(2));
    ASSERT_FALSE(second.assets.empty());

    ASSERT_EQ(RunUpdateInChild(kChild, install, release, "progress:2"), kKilledExitCode) << ChildLog(install);
    EXPECT_TRUE(ApplyJournalExists(install.staging()));
    int newer = 0;
    EXPECT_TRUE(HalfWritten(install.root(), first, second, newer).empty());
    EXPECT_EQ(newer, 2);

    PatchService next(install.Config(release.ManifestUrl(), release.key().publicKey));
    const PatchStatus st = RunToEnd(next);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << install.Log();
    EXPECT_NE(install.Log().find("INFO  recovered 6 pending file(s)"), std::string::npos) << install.Log();
    EXPECT_TRUE(FilesNotMatching(install.root(), second).empty());
    EXPECT_FALSE(ApplyJournalExists(install.staging()));
}

// Killed while new names are renamed ahead of the files before them, right after the
// later user of a shared object got its name (its earlier user not yet committed), and
// right after the launcher's own file was staged: the next start installs the staged
// launcher, and its recovery then finishes the whole list from the disk alone, with no
// manifest to be had.
TEST(UpdateCrash, KilledAtAnyMomentTheNextStartFinishesTheApplyWithoutTheManifest) {
    TwoReleases releases(Before(), After());
    ASSERT_TRUE(releases.ready()) << releases.release.PublishError() << releases.pristine.Log();
    const std::size_t changed = releases.second.assets.size() - 2;  // Game.exe and data/same.bin stay
    for (const char* moment : {"renamed-ahead", "renamed:x/b.bin", "renamed:launcher.exe"}) {
        SCOPED_TRACE(moment);
        InstallFolder install;
        CopyInstallation(releases.pristine, install);
        ASSERT_EQ(RunUpdateInChild(kChild, install, releases.release, moment), kKilledExitCode) << ChildLog(install);
        ASSERT_TRUE(ApplyJournalExists(install.staging()));

        StartLauncherAgain(install);
        ForgetCachedManifest(install);
        PatchService offline(install.Config(Unreachable(), releases.release.key().publicKey));
        const PatchStatus st = RunToEnd(offline);
        EXPECT_EQ(st.state, PatchState::Failed);
        EXPECT_EQ(Occurrences(install.Log(), "INFO  recovered " + std::to_string(changed) + " pending file(s)"), 1)
            << install.Log();
        EXPECT_FALSE(ApplyJournalExists(install.staging()));
        EXPECT_EQ(Lines(NotInstalled(install, releases.second)), "");

        EXPECT_EQ(releases.RunTo(install, releases.release.ManifestUrl()).state, PatchState::UpToDate)
            << install.Log();
        StartLauncherAgain(install);
        EXPECT_EQ(Lines(TreeDifferences(install, releases.second)), "");
    }
}

// A failure later in the list keeps the journal after the launcher's own file was staged;
// the next start installs the staged launcher, and the recovery still finds everything it
// needs.
TEST(UpdateCrash, FailureAfterTheLauncherWasStagedIsFinishedAfterItsInstall) {
    TwoReleases releases(Before(), After());
    ASSERT_TRUE(releases.ready()) << releases.release.PublishError() << releases.pristine.Log();
    InstallFolder install;
    CopyInstallation(releases.pristine, install);
    {
        HeldElsewhere held(install / L"x" / L"a.bin");
        ASSERT_TRUE(held.held());
        const PatchStatus st = releases.RunTo(install, releases.release.ManifestUrl());
        EXPECT_EQ(st.state, PatchState::Failed);
        EXPECT_EQ(st.text, "Dosya kullanımda: x/a.bin — oyunu kapatıp tekrar deneyin");
    }
    ASSERT_TRUE(ApplyJournalExists(install.staging()));
    ASSERT_TRUE(Exists(install / L"launcher2.exe"));

    StartLauncherAgain(install);
    const PatchStatus st = RecoverOnly(install);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_NE(install.Log().find("INFO  recovered "), std::string::npos) << install.Log();
    EXPECT_FALSE(ApplyJournalExists(install.staging()));
    EXPECT_EQ(Lines(NotInstalled(install, releases.second)), "");
}

// After a kill that left a file new and its object moved into place, another process
// holds that file during the next starts: it cannot be read, so the journal stays (and
// the installation is not playable), with or without the manifest, until a start finds the
// file free.
TEST(UpdateCrash, FileHeldDuringTheRecoveryKeepsTheJournal) {
    TwoReleases releases(Before(), After());
    ASSERT_TRUE(releases.ready()) << releases.release.PublishError() << releases.pristine.Log();
    InstallFolder install;
    CopyInstallation(releases.pristine, install);
    ASSERT_EQ(RunUpdateInChild(kChild, install, releases.release, "renamed:data/file0.bin"), kKilledExitCode)
        << ChildLog(install);
    ASSERT_TRUE(ApplyJournalExists(install.staging()));
    StartLauncherAgain(install);
    ForgetCachedManifest(install);
    {
        HeldElsewhere held(install / L"data" / L"file0.bin");
        ASSERT_TRUE(held.held());
        PatchService offline(install.Config(Unreachable(), releases.release.key().publicKey));
        const PatchStatus st = RunToEnd(offline);
        EXPECT_EQ(st.state, PatchState::Failed);
        EXPECT_NE(install.Log().find("WARN  recovery incomplete: Dosya kullanımda: data/file0.bin"), std::string::npos)
            << install.Log();
        EXPECT_TRUE(ApplyJournalExists(install.staging()));
        EXPECT_FALSE(offline.IsGameInstalled());

        const PatchStatus online = releases.RunTo(install, releases.release.ManifestUrl());
        EXPECT_EQ(online.state, PatchState::Failed);
        EXPECT_EQ(online.text, "Dosya kullanımda: data/file0.bin — oyunu kapatıp tekrar deneyin");
        EXPECT_TRUE(ApplyJournalExists(install.staging())) << "the killed run's files after data/file0.bin";
    }
    const PatchStatus st = RecoverOnly(install);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_FALSE(ApplyJournalExists(install.staging())) << install.Log();
    EXPECT_EQ(Lines(NotInstalled(install, releases.second)), "");
    EXPECT_EQ(releases.RunTo(install, releases.release.ManifestUrl()).state, PatchState::UpToDate);
    StartLauncherAgain(install);
    EXPECT_EQ(Lines(TreeDifferences(install, releases.second)), "");
}
