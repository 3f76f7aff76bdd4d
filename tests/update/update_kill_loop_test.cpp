// Kills at random instants of the apply of a release whose files share objects (empty
// files, repeated contents, packed and plain) and that brings a new launcher: whatever the
// instant, the next start finishes the apply from the disk alone, and the installation
// ends byte for byte as the manifest lists it with nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "core/text.h"
#include "testkit/kill_run.h"
#include "testkit/update_fixture.h"
#include "update/apply_journal.h"
#include "update/patch_service.h"

using namespace launcher;
using namespace launcher::test;

namespace {

namespace fs = std::filesystem;

constexpr int kKills = 12;
constexpr std::int64_t kMaxDelayUs = 4000;
constexpr std::int64_t kMaxLongDelayUs = 400000;
constexpr int kServerKills = 4;
constexpr int kMaxServerKillDelayMs = 300;

ReleaseFiles Before() {
    ReleaseFiles files;
    files["launcher.exe"] = "MZ" + NoiseBytes(120000, 1);
    files["Game.exe"] = "MZ" + NoiseBytes(40000, 2);
    files["x/a.bin"] = NoiseBytes(200000, 3);
    for (unsigned i = 0; i < 120; ++i)
        files["old/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin"] = NoiseBytes(2000 + i, 100 + i);
    return files;
}

// About 600 files, more than two batches of the apply: every changed old file, new files
// in eight folders, packed files, empty files here and there, many of them sharing their
// object with others in the same or another batch.
ReleaseFiles After() {
    ReleaseFiles files;
    files["launcher.exe"] = "MZ" + NoiseBytes(120000, 11);
    files["Game.exe"] = "MZ" + NoiseBytes(40000, 2);
    files["x/a.bin"] = files["x/b.bin"] = NoiseBytes(200000, 13);
    for (unsigned i = 0; i < 120; ++i) {
        const std::string path = "old/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
        files[path] = i % 3 == 0 ? TextBytes(1500 + i % 7, i % 7) : NoiseBytes(2000 + i, 500 + i);
    }
    for (unsigned i = 0; i < 400; ++i) {
        const std::string path = "new/g" + std::to_string(i % 8) + "/n" + std::to_string(i) + ".bin";
        files[path] = i % 17 == 0 ? std::string() : i % 2 == 0 ? TextBytes(1500 + i % 7, i % 7) : NoiseBytes(3000 + i, 900 + i);
    }
    for (unsigned i = 0; i < 40; ++i)
        files["packed/p" + std::to_string(i) + ".bin"] = TextBytes(20000 + i % 5, 50 + i % 5);
    return files;
}

unsigned Seed() {
    if (const char* given = std::getenv("LAUNCHER_TEST_KILL_SEED"); given != nullptr && *given != '\0')
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A release published and installed, and the next release served: about 600 files, some
// packed, with a new launcher.
struct KillLoop : testing::Test {
    Release release;
    InstallFolder pristine{"pristine"};
    Manifest after;

    void SetUp() override {
        ASSERT_FALSE(release.Publish(Before()).assets.empty()) << release.PublishError();
        {
            PatchService service(pristine.Config(release.ManifestUrl(), release.key().publicKey));
            ASSERT_EQ(RunToEnd(service).state, PatchState::UpToDate) << pristine.Log();
        }
        PublishOptions options;
        options.lz4 = {"packed/*"};
        after = release.Publish(After(), options);
        ASSERT_GT(after.assets.size(), 512u) << release.PublishError();
    }

    // What the next starts find after the kill: a start without the manifest finishes the
    // list; a start with it, and the start after the launcher's own restart, leave the
    // tree byte for byte as the manifest lists it, with nothing else.
    void ExpectTheNextStartsFinish(const InstallFolder& install, const std::string& killed) {
        StartLauncherAgain(install);
        EXPECT_EQ(RecoverOnly(install).state, PatchState::Failed);
        EXPECT_FALSE(ApplyJournalExists(install.staging())) << install.Log() << killed;
        EXPECT_EQ(Lines(NotInstalled(install, after)), "") << install.Log();

        PatchService online(install.Config(release.ManifestUrl(), release.key().publicKey));
        EXPECT_EQ(RunToEnd(online).state, PatchState::UpToDate) << install.Log();
        StartLauncherAgain(install);
        StartLauncherAgain(install);
        EXPECT_EQ(Lines(TreeDifferences(install, after)), "") << install.Log();
    }
};

}  // namespace

TEST(UpdateKillLoop, ChildRun) {
    if (!RunUpdateUntilKilled()) GTEST_SKIP() << "only run as the kill loop's child";
}

TEST_F(KillLoop, EveryKillEndsWithTheManifestsTree) {
    // Each kill comes a random time after a random event of the apply (its start or one of
    // its renames, about one per file), so that the kills spread over the whole apply
    // however fast the machine is: while files are staged, renamed ahead and committed in
    // order; one in four waits longer, into the next batch's staging or past the apply.
    const unsigned seed = Seed();
    std::cout << "kill seed " << seed << " (LAUNCHER_TEST_KILL_SEED)\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> events(1, after.assets.size());
    std::uniform_int_distribution<std::int64_t> delays(0, kMaxDelayUs);
    std::uniform_int_distribution<std::int64_t> longDelays(0, kMaxLongDelayUs);
    int midApply = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const std::size_t event = events(random);
        const std::int64_t delay = kill % 4 == 3 ? longDelays(random) : delays(random);
        const std::string moment = "after:" + std::to_string(event) + ":" + std::to_string(delay);
        SCOPED_TRACE("kill " + std::to_string(kill) + " " + moment);
        InstallFolder install;
        CopyInstallation(pristine, install);
        const long code = RunUpdateInChild("UpdateKillLoop.ChildRun", install, release, moment);
        ASSERT_TRUE(code == kKilledExitCode || code == 0) << code << "\n" << ChildLog(install);
        const bool pending = ApplyJournalExists(install.staging());
        midApply += pending ? 1 : 0;
        std::cout << "kill " << kill << " " << moment << ": " << (code == 0 ? "ran to its end" : "killed")
                  << (pending ? ", journal left" : "") << "\n";
        ExpectTheNextStartsFinish(install, ChildLog(install));
        if (HasFailure()) break;
    }
    std::cout << midApply << " of " << kKills << " kills left a journal\n";
}

// The whole Wine server killed (every process of its prefix at once, as `wineserver -k`
// does) a random time after the apply's journal appeared.
TEST_F(KillLoop, WholeWineServerKilled) {
    const unsigned seed = Seed();
    std::cout << "kill seed " << seed << " (LAUNCHER_TEST_KILL_SEED)\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delays(0, kMaxServerKillDelayMs);
    for (int kill = 0; kill < kServerKills; ++kill) {
        const int delay = delays(random);
        SCOPED_TRACE("server kill " + std::to_string(kill) + " after " + std::to_string(delay) + " ms");
        InstallFolder install;
        CopyInstallation(pristine, install);
        std::string output;
        ASSERT_TRUE(RunUpdateUntilServerKilled("UpdateKillLoop.ChildRun", install, release,
                                               std::chrono::milliseconds(delay), output))
            << output << ChildLog(install);
        const bool pending = ApplyJournalExists(install.staging());
        std::cout << "server kill " << kill << " after " << delay << " ms" << (pending ? ": journal left" : "") << "\n";
        ExpectTheNextStartsFinish(install, ChildLog(install) + output);
        if (HasFailure()) break;
    }
}
