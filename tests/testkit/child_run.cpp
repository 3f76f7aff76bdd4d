/*
 * Bridges Windows test code to the Linux host: the helpers build an argument list, pass it to
 * RunHost and judge the outcome by its exit code or printed text. Paths go through UnixPath first,
 * as host programs cannot use Windows ones. SetLastWriteTime stands apart and works through the
 * Win32 API alone.
 */
#include "testkit/child_run.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace launcher::test {

ChildRun RunTestInChild(const std::string& testName, int fileSizeLimitKiB,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // An ignored signal stays ignored across exec, so the trap set in bash still holds in the test
    // process.
    std::string script = "trap '' XFSZ; ";
    if (fileSizeLimitKiB > 0) script += "ulimit -f " + std::to_string(fileSizeLimitKiB) + "; ";
    // The shift leaves $0 alone and drops self and filter, so "$@" is then just the NAME=value
    // pairs for env.
    script +=
        "run=$0 self=$1 filter=$2; shift 2; exec env \"$@\" \"$run\" \"$self\" "
        "--gtest_also_run_disabled_tests --gtest_filter=\"$filter\"";
    std::vector<std::string> argv = {"/bin/bash",    "-c",    script, UnixPath(BuildDir() / L"wine-run"),
                                     UnixPath(self), testName};
    for (const auto& [name, value] : environment) argv.push_back(name + "=" + value);
    const HostRun run = RunHost(argv);
    ChildRun child;
    child.code = run.code;
    child.out = run.out + run.err;
    // The exit code is not enough: a filter that matches nothing, or a skipped test, also ends
    // with 0 but reports "0 tests".
    child.passed = run.out.find("[  PASSED  ] 1 test") != std::string::npos;
    return child;
}

void SetLastWriteTime(const std::filesystem::path& path, std::int64_t unixSeconds) {
    // Backup semantics let the path be a directory as well.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    // FILETIME counts 100 ns units from 1601, so 0 gives 116444736000000000 and -1 gives
    // 116444735990000000.
    const auto units = static_cast<std::uint64_t>(unixSeconds * 10000000LL + 116444736000000000LL);
    const FILETIME time{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
}

HostDevices::HostDevices(Kind kind, const std::vector<std::filesystem::path>& names) {
    for (const auto& name : names) names_.push_back(UnixPath(name));
    // Links to the devices rather than devices of their own: making a device needs root.
    std::vector<std::string> argv = {"/bin/bash", "-c", "dev=$0; for n in \"$@\"; do ln -s \"$dev\" \"$n\" || exit 1; done",
                                     kind == Kind::Full ? "/dev/full" : "/dev/null"};
    argv.insert(argv.end(), names_.begin(), names_.end());
    made_ = RunHost(argv).code == 0;
}

HostDevices::~HostDevices() {
    std::vector<std::string> argv = {"rm", "-f", "--"};
    argv.insert(argv.end(), names_.begin(), names_.end());
    RunHost(argv);
}

}  // namespace launcher::test
