// The real launcher.exe started as a player would start it, from copies in scratch folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "testkit/testkit.h"
#include "testkit/update_fixture.h"
#include "update/apply_journal.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

constexpr const wchar_t* kTitle = L"Game Launcher";

// An installation folder holding a copy of the launcher.
struct Installation {
    std::filesystem::path dir;
    std::filesystem::path exe;
    explicit Installation(const std::filesystem::path& folder) : dir(folder), exe(folder / L"launcher.exe") {
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(LauncherExe(), exe, std::filesystem::copy_options::overwrite_existing);
    }
    Process Start(const std::wstring& args = L"") const {
        return Process::Start(Quote(exe.native()) + (args.empty() ? L"" : L" " + args), dir);
    }
    std::string Log() const { return ReadFile(dir / L"engine" / L"launcher" / L"launcher.log"); }
};

// The process's visible top-level window with this exact title (the renderer's set-up
// makes hidden helper windows too).
HWND FindTopLevel(const std::wstring& title, DWORD pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); w != nullptr;
         w = FindWindowExW(nullptr, w, nullptr, title.c_str())) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

HWND WindowOf(const Process& p) { return FindTopLevel(kTitle, p.id()); }

// Asks the launcher to quit as the window's close would, until it has gone. The window is
// looked up afresh each time: setting up the renderer may replace the first window.
long Close(Process& p) {
    for (int i = 0; i < 60; ++i) {
        if (HWND hwnd = WindowOf(p)) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        const long code = p.Wait(500ms);
        if (code != -1) return code;
    }
    return -1;
}

// The launcher's window once its frame loop answers messages and it is no longer being
// replaced by the renderer's set-up.
HWND WaitForWindow(const Process& p) {
    HWND settled = nullptr;
    WaitFor(
        [&] {
            HWND w = WindowOf(p);
            DWORD_PTR answer = 0;
            if (w == nullptr || !SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
                return false;
            SleepMs(300);
            if (WindowOf(p) != w) return false;
            settled = w;
            return true;
        },
        30s);
    return settled;
}

// Minimises the launcher's window and returns it once it stays minimised. The window is
// looked up afresh each time: on a busy machine the renderer's set-up may replace the
// window even after it has answered for a while.
HWND MinimiseWindow(const Process& p) {
    HWND minimised = nullptr;
    WaitFor(
        [&] {
            HWND w = WindowOf(p);
            if (w == nullptr) return false;
            ShowWindow(w, SW_MINIMIZE);
            if (!WaitFor([&] { return IsIconic(w) != FALSE; }, 2s)) return false;
            SleepMs(300);
            if (WindowOf(p) != w || !IsIconic(w)) return false;
            minimised = w;
            return true;
        },
        30s);
    return minimised;
}

// Width and height from a PNG file's header; 0 x 0 when it is not a PNG.
std::pair<long, long> PngSize(const std::filesystem::path& file) {
    const std::string bytes = ReadFile(file);
    if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto bigEndian = [&](std::size_t at) {
        long value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {bigEndian(16), bigEndian(20)};
}

// Whether the window is there and no longer minimised within the time.
bool RestoredWithin(HWND hwnd, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return IsWindow(hwnd) && IsIconic(hwnd) == FALSE; }, timeout);
}

TEST(LauncherProcess, OpensItsWindowAndQuitsWithZero) {
    ScratchDir scratch("launch");
    Installation inst(scratch / L"Game");
    Process p = inst.Start(L"--no-patch");  // no manifest server here: the update run would log its failure
    HWND hwnd = WaitForWindow(p);
    ASSERT_NE(hwnd, nullptr);
    const auto [width, height] = PngSize(std::filesystem::path(TEST_SOURCE_DIR) / L"resources" / L"background.png");
    ASSERT_GT(width, 0);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right - client.left, width) << "the window takes the background image's size";
    EXPECT_EQ(client.bottom - client.top, height);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(outer.right - outer.left, width) << "borderless: no frame around the client area";
    EXPECT_EQ(outer.bottom - outer.top, height);
    EXPECT_EQ(Close(p), 0);
    EXPECT_EQ(inst.Log().find("ERROR"), std::string::npos) << inst.Log();
}

// The share of pure black pixels in each band of the window as the screen shows it now
// (bands as ImageMagick geometries in window pixels, "WxH+X+Y"); the picture is kept in
// build/shots. Empty when it could not be taken.
std::vector<double> BlackShares(HWND hwnd, const std::vector<std::string>& bands, const std::string& name) {
    const auto xid = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window"));
    if (xid == 0) return {};
    const std::filesystem::path folder = BuildDir() / L"shots";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    char display[256] = {};
    GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    std::vector<std::string> argv = {
        "/usr/bin/env", std::string("DISPLAY=") + display, "/bin/sh", "-c",
        "g=$(xwininfo -id \"$0\" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } "
        "/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w \"x\" h \"+\" x \"+\" y }') && "
        "import -window root -crop \"$g\" +repage \"$1\" && f=$1 && shift && for band in \"$@\"; do "
        "convert \"$f\" -crop \"$band\" +repage -fill white +opaque black -format '%[fx:1-mean]\\n' info: || exit 1; done",
        std::to_string(xid), UnixPath(folder / Utf8ToWide(name + ".png"))};
    argv.insert(argv.end(), bands.begin(), bands.end());
    const HostRun run = RunHost(argv, 60);
    std::vector<double> shares;
    if (run.code != 0) return shares;
    std::size_t at = 0;
    while (at < run.out.size()) {
        const std::size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) shares.push_back(std::stod(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return shares.size() == bands.size() ? shares : std::vector<double>{};
}

TEST(LauncherProcess, ABoxAtStartSitsOverAWholeFrame) {
    // An apply left half done that the running game client keeps from finishing: the
    // first thing the launcher does is to say so in a box, which holds the frame loop.
    ScratchDir scratch("box-at-start");
    Installation inst(scratch / L"Game");
    std::filesystem::copy_file(SampleGameExe(), inst.dir / L"Game.exe");
    AssetDesc pending;
    pending.path = "Game.exe";
    pending.size = 10;
    pending.compressedSize = 10;
    ASSERT_TRUE(WriteApplyJournal(inst.dir / L"engine" / L"launcher" / L"tmp", {pending}));
    Process game = Process::Start(Quote((inst.dir / L"Game.exe").native()) + L" --linger=120", inst.dir);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(inst.dir / L"game_runs.txt"); }, 30s));

    Process p = inst.Start();
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindTopLevel(Utf8ToWide("Güncelleme yapılamadı"), p.id())) != nullptr; },
                        60s))
        << inst.Log();
    HWND hwnd = WindowOf(p);
    ASSERT_NE(hwnd, nullptr) << "the window is shown behind the box";
    SleepMs(500);
    // The strips along the right and the bottom edge, clear of the box in the middle: a
    // frame drawn at the size the window had before it took the background's leaves them
    // black, and so does a window shown before its first frame.
    const auto [width, height] = PngSize(std::filesystem::path(TEST_SOURCE_DIR) / L"resources" / L"background.png");
    const std::vector<double> black = BlackShares(
        hwnd, {fmt::format("{}x{}+{}+0", 120, height, width - 120), fmt::format("{}x{}+0+{}", width, 52, height - 52)},
        "box-at-start");
    ASSERT_EQ(black.size(), 2u) << "no screenshot";
    EXPECT_LT(black[0], 0.02) << "right strip";
    EXPECT_LT(black[1], 0.02) << "bottom strip";

    HWND ok = FindWindowExW(box, nullptr, L"Button", nullptr);
    if (ok != nullptr) PostMessageW(ok, BM_CLICK, 0, 0);
    else PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_EQ(Close(p), 0);
    game.Kill();
    game.Wait(10s);
}

TEST(LauncherProcess, NoPatchArgumentIsLogged) {
    ScratchDir scratch("nopatch");
    Installation inst(scratch / L"Game");
    Process p = inst.Start(L"--NO-PATCH --no-patch --no-patch");
    HWND hwnd = WaitForWindow(p);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(Close(p), 0);
    const std::string log = inst.Log();
    const std::string line = "INFO  --no-patch: patch pipeline disabled, Play launches the local build as-is\r\n";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";

    Process plain = inst.Start(L"--NO-PATCH");
    hwnd = WaitForWindow(plain);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(Close(plain), 0);
    EXPECT_EQ(inst.Log().find("--no-patch"), std::string::npos);
}

TEST(LauncherProcess, FailingVideoInitialisationReturnsOne) {
    ScratchDir scratch("novideo");
    Installation inst(scratch / L"Game");
    SetEnvironmentVariableW(L"SDL_VIDEO_DRIVER", L"no-such-driver");
    Process p = inst.Start();
    SetEnvironmentVariableW(L"SDL_VIDEO_DRIVER", nullptr);
    EXPECT_EQ(p.Wait(30s), 1);
    EXPECT_NE(inst.Log().find("ERROR SDL_Init failed: "), std::string::npos) << inst.Log();
}

TEST(LauncherProcess, SecondStartFromTheSameFolderActivatesTheFirst) {
    ScratchDir scratch("twice");
    Installation inst(scratch / L"Game");
    Process first = inst.Start(L"--no-patch");  // its update run would write to the log meanwhile
    ASSERT_NE(WaitForWindow(first), nullptr);
    HWND hwnd = MinimiseWindow(first);
    ASSERT_NE(hwnd, nullptr);
    const std::string logBefore = inst.Log();

    // Same folder, written in another letter case and with a trailing separator.
    std::wstring upper = inst.exe.native();
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    Process second = Process::Start(Quote(upper), inst.dir);
    EXPECT_EQ(second.Wait(30s), 0);
    EXPECT_TRUE(RestoredWithin(hwnd, 10s)) << "the first window is restored";
    EXPECT_EQ(inst.Log(), logBefore) << "the second launcher writes nothing";
    EXPECT_EQ(first.Wait(0ms), -1) << "the first still runs";
    EXPECT_EQ(Close(first), 0);
}

TEST(LauncherProcess, SecondStartLeavesAHiddenWindowHidden) {
    // A launcher that is closing hides its window while its update run ends; a second start
    // meanwhile must not bring back a window that no frame loop draws any more.
    ScratchDir scratch("twice-hidden");
    Installation inst(scratch / L"Game");
    Process first = inst.Start(L"--no-patch");
    HWND hwnd = WaitForWindow(first);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_HIDE);
    ASSERT_FALSE(IsWindowVisible(hwnd));

    Process second = inst.Start();
    EXPECT_EQ(second.Wait(30s), 0);
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "the hidden window stays hidden";
    EXPECT_EQ(first.Wait(0ms), -1) << "the first still runs";
    ShowWindow(hwnd, SW_SHOWNA);
    EXPECT_EQ(Close(first), 0);
}

TEST(LauncherProcess, SecondStartActivatesItsOwnFolderNotAnotherInstallation) {
    ScratchDir scratch("twice-other");
    Installation mine(scratch / L"Mine");
    Installation other(scratch / L"Other");
    Process first = mine.Start(L"--no-patch");
    ASSERT_NE(WaitForWindow(first), nullptr);
    HWND hwnd = MinimiseWindow(first);
    ASSERT_NE(hwnd, nullptr);
    // Another installation's launcher, newer and so above it: the same title, another folder.
    Process neighbour = other.Start(L"--no-patch");
    HWND neighbourWindow = WaitForWindow(neighbour);
    ASSERT_NE(neighbourWindow, nullptr);

    Process second = mine.Start();
    EXPECT_EQ(second.Wait(30s), 0);
    EXPECT_TRUE(RestoredWithin(hwnd, 10s)) << "this folder's window is restored";
    EXPECT_EQ(Close(first), 0);
    EXPECT_EQ(Close(neighbour), 0);
}

TEST(LauncherProcess, TwoInstallationFoldersRunSideBySide) {
    ScratchDir scratch("side");
    Installation a(scratch / L"A");
    Installation b(scratch / L"B");
    Process pa = a.Start();
    Process pb = b.Start();
    HWND wa = WaitForWindow(pa);
    HWND wb = WaitForWindow(pb);
    ASSERT_NE(wa, nullptr) << a.Log();
    ASSERT_NE(wb, nullptr) << b.Log();
    EXPECT_EQ(pa.Wait(1s), -1) << "both run";
    EXPECT_EQ(pb.Wait(0ms), -1);
    EXPECT_EQ(Close(pa), 0);
    EXPECT_EQ(Close(pb), 0);
}

TEST(LauncherProcess, RefusesToRunFromTheTemporaryFolder) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / (L"launcher-refusal-test-" + std::to_wstring(GetCurrentProcessId()));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    Installation inst(folder);
    Process p = inst.Start();

    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindTopLevel(Utf8ToWide("Oyun başlatılamadı"), p.id())) != nullptr; },
                        30s));
    EXPECT_FALSE(std::filesystem::exists(folder / L"engine")) << "nothing is written before the box closes";
    // Press the box's button as a player would.
    HWND button = FindWindowExW(box, nullptr, L"Button", nullptr);
    if (button != nullptr) PostMessageW(button, BM_CLICK, 0, 0);
    else PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.Wait(30s), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / L"engine"));
    std::vector<std::filesystem::path> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{L"launcher.exe"});
    std::filesystem::remove_all(folder, ec);
}

TEST(LauncherProcess, LongInstallationPathIsItsOwnFolder) {
    ScratchDir scratch("long");
    std::filesystem::path deep = scratch.path();
    while (deep.native().size() < 300) deep /= L"a-rather-long-folder-name";
    Installation inst(deep);
    Process p = inst.Start();
    const DWORD error = GetLastError();
    // Starting a program from beyond MAX_PATH needs long-path support in the system (Wine
    // and Windows without the long-path setting refuse it); where it runs, it must work.
    if (!p.started() && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        GTEST_SKIP() << "this system cannot start a program from a path this long";
    ASSERT_TRUE(p.started()) << error;
    HWND hwnd = WaitForWindow(p);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(Close(p), 0);
    EXPECT_TRUE(std::filesystem::exists(deep / L"engine" / L"launcher" / L"launcher.log"));
}

}  // namespace
