// Crash safety: a run killed in the middle of its apply leaves the journal, no file is ever
// half-written, and the next run completes the apply before anything else.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/log.h"
#include "core/text.h"
#include "testkit/update_fixture.h"
#include "update/apply_journal.h"
#include "update/hashing.h"
#include "update/patch_service.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Kills an update run in the middle of its apply and checks that the following run completes it.
// The test program plays both parts: the parent installs one release, publishes another and starts
// itself again with a filter for ChildRun. Folder, address and key travel in these environment
// variables, so they have to be set before the child starts. The child answers with a marker file;
// the parent then kills it, compares the folder with both releases and runs the service again.
constexpr const wchar_t* kInstallVariable = L"LAUNCHER_TEST_CRASH_INSTALL";
constexpr const wchar_t* kUrlVariable = L"LAUNCHER_TEST_CRASH_URL";
constexpr const wchar_t* kKeyVariable = L"LAUNCHER_TEST_CRASH_KEY";

// Gives an empty string for a missing or empty variable, and also for a value that does not fit:
// the call then returns the size it needs, which is at least 4096.
std::wstring Variable(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    return n == 0 || n >= std::size(buffer) ? std::wstring() : std::wstring(buffer, n);
}

fs::path OwnExe() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return fs::path(std::wstring(buffer, n));
}

fs::path MidwayMarker(const fs::path& install) { return install.parent_path() / L"apply.midway"; }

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

// The run that gets killed: started by the parent test in a process of its own, it stops
// after its second applied file and waits there to be terminated.
TEST(UpdateCrash, ChildRun) {
    const std::wstring install = Variable(kInstallVariable);
    if (install.empty()) GTEST_SKIP() << "only run as the crash test's child";
    const fs::path root(install);
    log::Open(root.parent_path() / L"child.log");
    PatchConfig config;
    config.dataRoot = root;
    config.stagingDir = root / L"engine" / L"launcher" / L"tmp";
    config.launcherExePath = root / L"launcher.exe";
    config.manifestUrl = WideToUtf8(Variable(kUrlVariable));
    config.publicKey = WideToUtf8(Variable(kKeyVariable));
    PatchService service(config);
    PatchTestHooks hooks;
    hooks.afterApplyProgress = [&](std::uint32_t done, std::uint32_t) {
        // The hook is called from within the apply, so sleeping here holds the run with two files
        // replaced. The 120 seconds outlast the 60 the parent waits for the marker.
        if (done != 2) return;
        WriteFile(MidwayMarker(root), "");
        SleepMs(120000);
    };
    service.SetTestHooks(hooks);
    // A repair run, because the first release's manifest was cached moments ago: a plain run
    // within 30 seconds would take that copy and find nothing to change.
    RunToEnd(service, true);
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

    SetEnvironmentVariableW(kInstallVariable, install.root().c_str());
    SetEnvironmentVariableW(kUrlVariable, Utf8ToWide(release.ManifestUrl()).c_str());
    SetEnvironmentVariableW(kKeyVariable, Utf8ToWide(release.key().publicKey).c_str());
    Process child = Process::Start(Quote(OwnExe().native()) + L" --gtest_filter=UpdateCrash.ChildRun");
    // Cleared at once, so that ChildRun skips itself should it run later in this process. The
    // child has its own copy of the environment by now.
    SetEnvironmentVariableW(kInstallVariable, nullptr);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(MidwayMarker(install.root())); }, 60s))
        << ReadFile(install.root().parent_path() / L"child.log");
    child.Kill();
    ASSERT_NE(child.Wait(10s), -1);

    EXPECT_TRUE(ApplyJournalExists(install.staging()));
    int newer = 0;
    EXPECT_TRUE(HalfWritten(install.root(), first, second, newer).empty());
    EXPECT_EQ(newer, 2);

    PatchService next(install.Config(release.ManifestUrl(), release.key().publicKey));
    const PatchStatus st = RunToEnd(next);
    EXPECT_EQ(st.state, PatchState::UpToDate) << st.text << "\n" << install.Log();
    // Of the seven files data/same.bin did not change, which leaves six. The two already replaced
    // before the kill are counted too: the journal covers the complete apply, not just the
    // remaining four.
    EXPECT_NE(install.Log().find("INFO  recovered 6 pending file(s)"), std::string::npos) << install.Log();
    EXPECT_TRUE(FilesNotMatching(install.root(), second).empty());
    EXPECT_FALSE(ApplyJournalExists(install.staging()));
}

}  // namespace
