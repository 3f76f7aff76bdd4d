// The real launcher.exe at start-up: a staged launcher update is put in place and started
// instead, the old image goes one start later, and the first update run starts unless
// "--no-patch" is given.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/paths.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kTitle = L"Game Launcher";

struct Installation {
    fs::path dir;
    fs::path exe;
    explicit Installation(const fs::path& folder) : dir(folder), exe(folder / L"launcher.exe") {
        fs::create_directories(dir);
        fs::copy_file(LauncherExe(), exe, fs::copy_options::overwrite_existing);
    }
    Process Start(const std::wstring& args = L"") const {
        return Process::Start(Quote(exe.native()) + (args.empty() ? L"" : L" " + args), dir);
    }
    std::string Log() const { return ReadFile(dir / L"engine" / L"launcher" / L"launcher.log"); }
};

// Whether the process runs from the folder (other test programs open launcher windows too).
bool RunsFrom(DWORD pid, const fs::path& folder) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return false;
    wchar_t image[4096];
    DWORD size = static_cast<DWORD>(std::size(image));
    const bool read = QueryFullProcessImageNameW(process, 0, image, &size) != FALSE;
    CloseHandle(process);
    if (!read) return false;
    std::error_code ec;
    return fs::equivalent(fs::path(std::wstring(image, size)).parent_path(), folder, ec);
}

// The visible launcher window of a process started from the folder; its owner in pid.
HWND FindLauncherWindow(const fs::path& folder, DWORD& pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, kTitle); w != nullptr;
         w = FindWindowExW(nullptr, w, nullptr, kTitle)) {
        if (!IsWindowVisible(w)) continue;
        GetWindowThreadProcessId(w, &pid);
        if (RunsFrom(pid, folder)) return w;
    }
    return nullptr;
}

// Closes the launcher window of the folder (opened by a restart or a start) and waits
// until its process is gone.
bool CloseLauncherOf(const fs::path& folder) {
    DWORD pid = 0;
    if (!WaitFor([&] { return FindLauncherWindow(folder, pid) != nullptr; }, 30s)) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return false;
    bool gone = false;
    for (int i = 0; i < 60 && !gone; ++i) {
        DWORD owner = 0;
        if (HWND w = FindLauncherWindow(folder, owner); w != nullptr && owner == pid) PostMessageW(w, WM_CLOSE, 0, 0);
        gone = WaitForSingleObject(process, 500) == WAIT_OBJECT_0;
    }
    CloseHandle(process);
    return gone;
}

TEST(LauncherRestart, StagedLauncherIsInstalledAndStartedInstead) {
    ScratchDir scratch("restart");
    Installation inst(scratch / L"Game");
    const fs::path staged = inst.dir / L"launcher2.exe";
    const fs::path old = inst.dir / L"launcher.exe.old";
    fs::copy_file(LauncherExe(), staged);
    WriteFile(old, "left from an earlier replacement");

    Process first = inst.Start(L"--no-patch");
    // The replaced process exits at once, before any window.
    EXPECT_EQ(first.Wait(30s), 0);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(old));
    EXPECT_EQ(fs::file_size(old), fs::file_size(LauncherExe()));
    EXPECT_NE(inst.Log().find("INFO  staged launcher update installed, restarting"), std::string::npos)
        << inst.Log();
    ASSERT_TRUE(CloseLauncherOf(inst.dir));

    // The next start removes the moved-aside image.
    Process next = inst.Start(L"--no-patch");
    ASSERT_TRUE(CloseLauncherOf(inst.dir));
    EXPECT_NE(next.Wait(10s), -1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(inst.exe));
}

// Opens a handle to the folder's guard the moment it exists and keeps it: to the launcher
// that made it, the name is then taken by someone else once it lets its own go. Null when
// the process ended first.
HANDLE TakeHoldOfGuard(const fs::path& folder, Process& launcher) {
    const std::wstring name = InstanceMutexName(folder);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (HANDLE guard = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())) return guard;
        if (launcher.Wait(0ms) != -1) return nullptr;
    }
    return nullptr;
}

// Stages a launcher update that is put in place but then cannot be started: the staged
// file is held open for writing, with renaming allowed (as a scanner may still hold a new
// executable). The hold, for the caller to close.
HANDLE StageLauncherThatCannotStart(const Installation& inst) {
    const fs::path staged = inst.dir / L"launcher2.exe";
    fs::copy_file(LauncherExe(), staged);
    return CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// A restart that cannot be started, while another launcher has taken the guard meanwhile:
// this one steps aside as any second start does, rather than patch the same folder too.
TEST(LauncherRestart, AFailedRestartStepsAsideWhenAnotherLauncherTookTheGuard) {
    int rounds = 0;
    for (bool steppedAside = false; !steppedAside && rounds < 20; ++rounds) {
        ScratchDir scratch("restart-held");
        Installation inst(scratch / L"Game");
        HANDLE busy = StageLauncherThatCannotStart(inst);
        ASSERT_NE(busy, INVALID_HANDLE_VALUE);

        Process launcher = inst.Start(L"--no-patch");
        HANDLE guard = TakeHoldOfGuard(inst.dir, launcher);
        // Whether the hold came before the launcher let its guard go shows only in what the
        // launcher does next: it ends, having stepped aside, or it takes its guard back and
        // opens its window.
        DWORD pid = 0;
        WaitFor([&] { return launcher.Wait(0ms) != -1 || FindLauncherWindow(inst.dir, pid) != nullptr; }, 30s);
        steppedAside = launcher.Wait(0ms) != -1;
        if (steppedAside) {
            EXPECT_EQ(launcher.Wait(0ms), 0) << inst.Log();
            const std::string log = inst.Log();
            EXPECT_NE(log.find("INFO  staged launcher update installed, restarting"), std::string::npos) << log;
            EXPECT_NE(log.find("ERROR CreateProcess failed for "), std::string::npos) << log;
            EXPECT_NE(log.find("WARN  another launcher runs for this folder now"), std::string::npos) << log;
            EXPECT_EQ(FindLauncherWindow(inst.dir, pid), nullptr);
        } else {
            EXPECT_EQ(inst.Log().find("another launcher runs"), std::string::npos) << inst.Log();
            EXPECT_TRUE(CloseLauncherOf(inst.dir)) << inst.Log();
            EXPECT_EQ(launcher.Wait(30s), 0) << inst.Log();
        }
        if (guard != nullptr) CloseHandle(guard);
        CloseHandle(busy);
    }
    std::printf("launchers started until one stepped aside: %d\n", rounds);
    EXPECT_LT(rounds, 20) << "the guard was never taken while the launcher held it";
}

// The same restart failure with nobody else about: the launcher takes its guard again and
// runs, the new image in place for the next start.
TEST(LauncherRestart, AFailedRestartGoesOnWhenTheGuardIsFree) {
    ScratchDir scratch("restart-free");
    Installation inst(scratch / L"Game");
    HANDLE busy = StageLauncherThatCannotStart(inst);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    Process launcher = inst.Start(L"--no-patch");
    DWORD pid = 0;
    EXPECT_TRUE(WaitFor([&] { return FindLauncherWindow(inst.dir, pid) != nullptr; }, 30s)) << inst.Log();
    CloseHandle(busy);
    EXPECT_EQ(pid, launcher.id());
    const std::string log = inst.Log();
    EXPECT_NE(log.find("ERROR CreateProcess failed for "), std::string::npos) << log;
    EXPECT_EQ(log.find("another launcher runs"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(inst.dir / L"launcher2.exe"));
    // A second start now finds the guard taken and leaves.
    Process second = inst.Start(L"--no-patch");
    EXPECT_EQ(second.Wait(30s), 0);
    EXPECT_TRUE(CloseLauncherOf(inst.dir));
    EXPECT_NE(launcher.Wait(10s), -1);
}

TEST(LauncherRestart, FirstUpdateRunStartsUnlessPatchingIsDisabled) {
    ScratchDir scratch("firstrun");
    Installation inst(scratch / L"Game");
    Process plain = inst.Start();
    ASSERT_TRUE(WaitFor([&] { return inst.Log().find("manifest") != std::string::npos; }, 30s)) << inst.Log();
    ASSERT_TRUE(CloseLauncherOf(inst.dir));
    EXPECT_EQ(plain.Wait(10s), 0);

    ScratchDir scratch2("nopatchrun");
    Installation quiet(scratch2 / L"Game");
    Process off = quiet.Start(L"--no-patch");
    ASSERT_TRUE(CloseLauncherOf(quiet.dir));
    EXPECT_EQ(off.Wait(10s), 0);
    EXPECT_EQ(quiet.Log().find("manifest"), std::string::npos) << quiet.Log();
    EXPECT_FALSE(fs::exists(quiet.dir / L"engine" / L"launcher" / L"tmp"));
}

}  // namespace
