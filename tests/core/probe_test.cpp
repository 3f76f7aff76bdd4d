/*
 * Checks that RunHost starts programs of the host system, lets them write to a scratch folder and
 * returns their exit codes.
 */
#include <gtest/gtest.h>

#include "testkit/testkit.h"

using namespace launcher::test;

TEST(Probe, HostProcess) {
    ScratchDir dir("probe");
    HostRun r = RunHost({"/usr/bin/touch", UnixPath(dir / L"marker")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / L"marker"));
    EXPECT_EQ(RunHost({"/bin/sh", "-c", "echo hi; exit 7"}).code, 7);
}
