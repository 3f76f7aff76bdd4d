// The shutdown's first step against a real window and a real patch service whose run waits
// on a manifest server that never answers.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "core/frame_shutdown.h"
#include "testkit/servers.h"
#include "testkit/testkit.h"
#include "testkit/update_fixture.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

// Gives each test a real SDL window that is already visible, so Hidden() turning true shows what
// JoinPatchWorker did to it.
class FrameShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(window.Create("frame shutdown", 320, 200));
        window.Show();  // as the frame loop shows it with its first frame
        // A window that was hidden from the start would let the first test pass without
        // JoinPatchWorker hiding it.
        ASSERT_FALSE(Hidden());
    }
    void TearDown() override {
        // The window is destroyed while SDL still runs, since SDL_Quit shuts down the video
        // subsystem it belongs to.
        window.Destroy();
        SDL_Quit();
    }
    bool Hidden() const { return (SDL_GetWindowFlags(window.window) & SDL_WINDOW_HIDDEN) != 0; }

    MainWindow window;
};

}  // namespace

TEST_F(FrameShutdown, ARunInProgressHidesTheWindowAndSaysWhy) {
    FaultServer server(nlohmann::json{{"/manifest.json", {{"stall_before_headers", true}}}});
    ASSERT_TRUE(server.started());
    InstallFolder install("closing");
    PatchService patch(install.Config(server.Url("/manifest.json"), ""));
    patch.Start(false);
    // Once the request is counted, the worker is inside the manifest fetch, and since no headers
    // come, the run cannot succeed before the join.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/manifest.json") > 0; }, 30s)) << install.Log();
    ASSERT_FALSE(patch.idle.load());

    JoinPatchWorker(patch, window);

    EXPECT_TRUE(Hidden());
    EXPECT_TRUE(patch.idle.load()) << "the worker has ended";
    EXPECT_EQ(patch.GetStatus().state, PatchState::Cancelled) << install.Log();
    const std::string log = install.Log();
    EXPECT_EQ(Occurrences(log, std::string("INFO  ") + kClosingDuringRunLine), 1) << log;
}

TEST_F(FrameShutdown, AnIdleServiceLeavesTheWindowAlone) {
    InstallFolder install("idle");
    // Start is never called on this service, so there is no run to wait for.
    PatchService never(install.Config("http://127.0.0.1:9/manifest.json", ""));
    JoinPatchWorker(never, window);
    EXPECT_FALSE(Hidden());
    EXPECT_EQ(install.Log().find(kClosingDuringRunLine), std::string::npos);

    // A run that has ended is no reason to stay either.
    FaultServer server(nlohmann::json{{"/manifest.json", {{"status", 404}}}});
    ASSERT_TRUE(server.started());
    PatchService ended(install.Config(server.Url("/manifest.json"), ""));
    // The 404 ends this run as Failed before the join, so the service is idle again although it
    // did run.
    const PatchStatus status = RunToEnd(ended);
    EXPECT_EQ(status.state, PatchState::Failed) << install.Log();
    JoinPatchWorker(ended, window);
    EXPECT_FALSE(Hidden());
    // Both services are configured from the same install, so this search covers both joins.
    EXPECT_EQ(install.Log().find(kClosingDuringRunLine), std::string::npos) << install.Log();
}
