// Putting a staged launcher in place of the running one, on real files and a running image.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/self_install.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

struct Folder {
    // Must stay the first member: the initializers run in declaration order, and the three paths
    // below are built from it.
    ScratchDir dir{"selfinstall"};
    fs::path exe = dir / L"Start.exe";
    fs::path staged = dir / L"Start2.exe";
    fs::path old = dir / L"Start.exe.old";
};

// Opens the file for reading without delete sharing, so it can be neither renamed nor
// replaced while the handle lives.
struct HeldOpen {
    HANDLE handle;
    explicit HeldOpen(const fs::path& file)
        : handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so this is the value to
        // test before closing.
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Ends logging before reading, so the text is taken from a log file that is no longer being
// written.
std::string LogText(const fs::path& file) {
    log::Close();
    return ReadFile(file);
}

// The suffix replaces nothing: Start.exe keeps its extension and becomes Start.exe.old. An empty
// path gives an empty path, not a bare ".old".
TEST(SelfInstall, OldImageName) {
    EXPECT_EQ(OldLauncherImagePath(L"C:\\Games\\X\\Start.exe"), fs::path(L"C:\\Games\\X\\Start.exe.old"));
    EXPECT_EQ(OldLauncherImagePath(L"C:\\Games\\X\\Start"), fs::path(L"C:\\Games\\X\\Start.old"));
    EXPECT_TRUE(OldLauncherImagePath({}).empty());
}

// The previous image must survive too, so an install may not clear the .old file before it knows
// that something is staged.
TEST(SelfInstall, NothingStagedTouchesNothing) {
    Folder f;
    WriteFile(f.exe, "running");
    WriteFile(f.old, "previous");
    EXPECT_FALSE(InstallStagedLauncher(f.exe, f.staged));
    EXPECT_EQ(ReadFile(f.exe), "running");
    EXPECT_EQ(ReadFile(f.old), "previous");
}

TEST(SelfInstall, StagedFileTakesThePlaceOfTheImage) {
    Folder f;
    WriteFile(f.exe, "running");
    WriteFile(f.staged, "new launcher");
    // A leftover from an earlier update must not block the move: it is overwritten by the image
    // that was running.
    WriteFile(f.old, "older still");
    ASSERT_TRUE(InstallStagedLauncher(f.exe, f.staged));
    EXPECT_EQ(ReadFile(f.exe), "new launcher");
    EXPECT_EQ(ReadFile(f.old), "running");
    EXPECT_FALSE(fs::exists(f.staged));

    RemoveOldLauncherImage(f.exe);
    EXPECT_FALSE(fs::exists(f.old));
    RemoveOldLauncherImage(f.exe);  // nothing left: no effect
    EXPECT_EQ(ReadFile(f.exe), "new launcher");
}

// Uses a live process because Windows lets the file of a running program be renamed but not
// overwritten or deleted, which plain text files would not show.
TEST(SelfInstall, RunningImageIsMovedAside) {
    Folder f;
    const fs::path game = BuildDir() / L"sample" / L"Game.exe";
    fs::copy_file(game, f.exe);
    fs::copy_file(game, f.staged);
    Process running = Process::Start(Quote(f.exe.native()) + L" --linger=60", f.dir.path());
    ASSERT_TRUE(running.started());
    // The file written by the program proves that its image is loaded and running before the
    // install is tried.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(f.dir / L"game_runs.txt"); }, 20s));
    EXPECT_TRUE(InstallStagedLauncher(f.exe, f.staged));
    // Both files are copies of one program, so their contents could not tell them apart; only
    // their presence is checked.
    EXPECT_TRUE(fs::exists(f.exe));
    EXPECT_TRUE(fs::exists(f.old));
    EXPECT_FALSE(fs::exists(f.staged));
    // Ended before the folder goes, since the image of a live process cannot be deleted.
    running.Kill();
}

TEST(SelfInstall, ImageThatCannotBeMovedLeavesAllAsItWas) {
    Folder f;
    WriteFile(f.exe, "running");
    WriteFile(f.staged, "new launcher");
    log::Open(f.dir / L"launcher.log");
    {
        HeldOpen hold(f.exe);
        ASSERT_NE(hold.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(InstallStagedLauncher(f.exe, f.staged));
    }
    const std::string text = LogText(f.dir / L"launcher.log");
    EXPECT_NE(text.find("ERROR self update: cannot move the running image aside ("), std::string::npos) << text;
    EXPECT_EQ(text.find("()"), std::string::npos) << text;  // the system's text is there
    EXPECT_EQ(ReadFile(f.exe), "running");
    EXPECT_EQ(ReadFile(f.staged), "new launcher");
    EXPECT_FALSE(fs::exists(f.old));
}

// Here the first move succeeds and the second fails, so the running image has to come back from
// its .old name. Without that step no Start.exe would be left to start.
TEST(SelfInstall, StagedFileThatCannotBeMovedRollsBack) {
    Folder f;
    WriteFile(f.exe, "running");
    WriteFile(f.staged, "new launcher");
    log::Open(f.dir / L"launcher.log");
    {
        HeldOpen hold(f.staged);
        ASSERT_NE(hold.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(InstallStagedLauncher(f.exe, f.staged));
    }
    const std::string text = LogText(f.dir / L"launcher.log");
    EXPECT_NE(text.find("ERROR self update: cannot install the staged image ("), std::string::npos) << text;
    EXPECT_EQ(ReadFile(f.exe), "running");
    EXPECT_EQ(ReadFile(f.staged), "new launcher");
    EXPECT_FALSE(fs::exists(f.old));
}

}  // namespace
