// The real launcher from start to end, as a player meets it: launcher.exe built with
// loopback build-time values (build/e2e) runs under Wine and Xvfb, against nginx serving a
// manifest signed with the publisher's tool and a news feed, and a login listener on
// 127.0.0.1:15100 that each test starts and stops. Clicks are real (xdotool on the
// launcher's X window); the evidence is what the player would see or find: the log, the
// files, the message boxes, and screenshots kept in build/e2e/shots.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/text.h"
#include "update/apply_journal.h"
#include "update/hashing.h"
#include "update/object_store.h"
#include "testkit/held_file.h"
#include "testkit/publisher.h"
#include "testkit/servers.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr int kLoginPort = 15100;
constexpr int kWebPort = LAUNCHER_E2E_PORT;
constexpr const char* kAutomaticGpu = "Otomatik (Varsayılan)";

fs::path E2eDir() { return BuildDir() / L"e2e"; }

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The width and height of a PNG file, from its header.
std::pair<int, int> PngSize(const fs::path& file) {
    const std::string bytes = ReadFile(file);
    if (bytes.size() < 24) return {0, 0};
    auto be32 = [&](std::size_t at) {
        return static_cast<int>((static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])));
    };
    return {be32(16), be32(20)};
}

// The launcher's window: the embedded background image's size.
const std::pair<int, int>& WindowSize() {
    static const std::pair<int, int> size = PngSize(SourceDir() / L"resources" / L"background.png");
    return size;
}

// The X side of the launcher's window on the display the tests run on. Clicks and
// screenshots go to that one X window, raised above any other test's windows first, and a
// click is made only when the pointer is over it.
class LauncherWindow {
public:
    explicit LauncherWindow(std::string xid) : xid_(std::move(xid)) {}
    const std::string& xid() const { return xid_; }

    static HostRun X(std::vector<std::string> argv, int timeoutSeconds = 60) {
        char display[256] = {};
        GetEnvironmentVariableA("DISPLAY", display, sizeof display);
        argv.insert(argv.begin(), {"/usr/bin/env", std::string("DISPLAY=") + display});
        return RunHost(argv, timeoutSeconds);
    }

    // Raises the window above every other, moves to its point, presses and releases, as a
    // player does, in one quick go (no other test's window comes up in between); false when
    // the window is not there.
    bool Click(int x, int y) const {
        const HostRun run = X({"xdotool", "windowraise", xid_, "mousemove", "--window", xid_, std::to_string(x),
                               std::to_string(y), "sleep", "0.05", "mousedown", "1", "sleep", "0.1", "mouseup", "1"});
        return run.code == 0;
    }

    // The window's size as X sees it ("1300x732"), empty when it cannot be read.
    std::string Geometry() const {
        const HostRun run = X({"/bin/sh", "-c",
                               "xwininfo -id \"$0\" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w \"x\" h }'",
                               xid_});
        return run.code == 0 ? Trim(run.out) : std::string();
    }

    // The window as a PNG in build/e2e/shots, kept as the run's evidence: cut from the
    // screen, since the window's own contents are drawn by OpenGL, which X cannot read back.
    void Screenshot(const std::string& name) const {
        const fs::path folder = E2eDir() / L"shots";
        std::error_code ec;
        fs::create_directories(folder, ec);
        X({"/bin/sh", "-c",
           "g=$(xwininfo -id \"$0\" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } "
           "/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w \"x\" h \"+\" x \"+\" y }') && "
           "import -window root -crop \"$g\" +repage \"$1\"",
           xid_, UnixPath(folder / Utf8ToWide(name + ".png"))});
    }

private:
    std::string xid_;
};

// Something on the login server's port that accepts connections, as the login server does.
class LoginListener {
public:
    LoginListener() {
        // Taken by someone else for longer than a scene lasts: started() stays false.
        if (!WaitFor([] { return !CanConnect(kLoginPort); }, 120s)) return;
        id_ = SpawnHost({"/usr/bin/python3", "-c",
                         "import socket\n"
                         "s = socket.socket()\n"
                         "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                         "s.bind(('127.0.0.1', 15100))\n"
                         "s.listen(64)\n"
                         "while True:\n"
                         "    s.accept()[0].close()\n"});
        started_ = id_ >= 0 && WaitFor([] { return CanConnect(kLoginPort); }, 20s);
    }
    ~LoginListener() { KillHost(id_); }
    LoginListener(const LoginListener&) = delete;
    LoginListener& operator=(const LoginListener&) = delete;
    bool started() const { return started_; }

private:
    int id_ = -1;
    bool started_ = false;
};

// The key pair whose public half the test launcher was built with.
KeyPair TestKey() {
    KeyPair key;
    key.privateKey = E2eDir() / L"publisher-key.pem";
    const HostRun run = RunPublisher({"public-key", "--private-key", UnixPath(key.privateKey)});
    if (run.code == 0) key.publicKey = Trim(run.out.substr(0, run.out.find_first_of("\r\n")));
    return key;
}

using Files = std::vector<std::pair<std::string, std::string>>;  // relative path, bytes

// A release as the publisher ships it: the sample game client and a few packs.
Files SampleRelease(std::size_t bigPackBytes = 4096) {
    std::string big(bigPackBytes, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : big) {  // incompressible, so a rate limit holds the download for long
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return {
        {"Game.exe", ReadFile(BuildDir() / L"sample" / L"Game.exe")},
        {"assets/base/world.pak", std::string(20000, 'w')},
        {"assets/base/sound.pak", big},
        {"data/config/game.ini", "[game]\nname=Sample\n"},
    };
}

void WriteFiles(const fs::path& root, const Files& files) {
    for (const auto& [path, bytes] : files) {
        const fs::path target = root / PathFromUtf8(path);
        fs::create_directories(target.parent_path());
        WriteFile(target, bytes);
    }
}

const char* kNewsFeed = R"([
  {"title": "Kış etkinliği başladı", "link": "https://example.com/haber/kis", "date": "2026-12-20T10:00:00Z"},
  {"title": "Bakım duyurusu", "link": "https://example.com/haber/bakim", "date": "2026-12-18T08:30:00+03:00"}
])";

// One end-to-end scene: the server side (published release, news, nginx on the launcher's
// fixed port) and an installation folder holding a copy of the test launcher.
class Scene {
public:
    explicit Scene(const Files& release, bool publishManifest = true)
        : scratch_("e2e"), install_(scratch_ / L"Game"), server_(scratch_ / L"server") {
        fs::create_directories(install_);
        fs::create_directories(server_);
        fs::copy_file(E2eDir() / L"launcher.exe", install_ / L"launcher.exe");
        WriteFile(server_ / L"news.json", kNewsFeed);
        if (publishManifest) {
            const fs::path content = scratch_ / L"content";
            WriteFiles(content, release);
            PublishOptions options;
            options.objectBaseUrl = fmt::format("http://127.0.0.1:{}/objects", kWebPort);
            options.build = "e2e 1.0";
            options.executable = "Game.exe";
            const HostRun run = Publish(content, server_, TestKey(), options);
            publishError_ = run.code == 0 ? "" : "publish failed: " + run.out + run.err;
        }
        // Another run of these tests on this machine may hold the fixed port for a while.
        if (!WaitFor([] { return !CanConnect(kWebPort); }, 120s)) {
            publishError_ += fmt::format(" port {} is taken", kWebPort);
            return;
        }
        nginx_.emplace(server_, kWebPort);
    }

    // Empty when the scene stands; else what is missing.
    std::string Problem() const {
        if (!publishError_.empty()) return publishError_;
        if (!nginx_ || !nginx_->started()) return "nginx did not start";
        return {};
    }

    const fs::path& install() const { return install_; }
    fs::path operator/(const fs::path& p) const { return install_ / p; }
    std::string AccessLog() const { return nginx_ ? nginx_->AccessLog() : std::string(); }
    // The news feed that the server hands out from now on.
    void ServeNews(const std::string& feed) const { WriteFile(server_ / L"news.json", feed); }
    std::string Log() const { return ReadFile(install_ / L"engine" / L"launcher" / L"launcher.log"); }

    // Starts launcher.exe from the installation folder, as a player does.
    void Start(const std::wstring& arguments = L"") {
        launcher_ = Process::Start(Quote((install_ / L"launcher.exe").native()) + (arguments.empty() ? L"" : L" " + arguments),
                                   install_);
    }

    // The launcher's shown window once its frame loop answers; false when it did not come.
    bool WaitForWindow() {
        return WaitFor(
            [&] {
                if (Exited()) return true;
                HWND w = ShownWindow();
                DWORD_PTR answer = 0;
                if (w == nullptr || !SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
                    return false;
                // Setting up the renderer may replace the first window: the one that stays.
                SleepMs(500);
                return ShownWindow() == w && Window().has_value();
            },
            60s) &&
            !Exited();
    }
    // The X side of the launcher's window, looked up afresh each time: on a busy machine the
    // renderer's set-up may replace the window even after it has answered for a while.
    std::optional<LauncherWindow> Window() const {
        HWND w = ShownWindow();
        if (w == nullptr) return std::nullopt;
        const auto xid = reinterpret_cast<std::uintptr_t>(GetPropW(w, L"__wine_x11_whole_window"));
        if (xid == 0) return std::nullopt;
        return LauncherWindow(std::to_string(xid));
    }
    // Wine hands a click to the window under the pointer in its own stacking order, not in
    // X's: the launcher's window goes above every other test's window there too.
    bool Click(int x, int y) const {
        HWND w = ShownWindow();
        if (w == nullptr) return false;
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        const std::optional<LauncherWindow> window = Window();
        return window && window->Click(x, y);
    }
    void Screenshot(const std::string& name) const {
        if (const std::optional<LauncherWindow> window = Window()) window->Screenshot(name);
    }

    bool Exited() { return launcher_.Wait(0ms) != -1; }
    // The launcher's exit code once it has ended within the time; -1 otherwise.
    long WaitForExit(std::chrono::milliseconds timeout) { return launcher_.Wait(timeout); }
    DWORD launcherId() const { return launcher_.id(); }

    // Clicks until the condition holds (a click while the launcher is busy does nothing);
    // false when it never did within the time.
    template <typename Condition>
    bool ClickUntil(int x, int y, Condition condition, std::chrono::seconds timeout,
                    std::chrono::milliseconds patience = 1500ms) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            Click(x, y);
            if (WaitFor(condition, patience)) return true;
        }
        return false;
    }

private:
    ScratchDir scratch_;
    fs::path install_;
    fs::path server_;
    std::string publishError_;
    std::optional<NginxServer> nginx_;
    Process launcher_;

    HWND ShownWindow() const {
        for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, L"Game Launcher"); w != nullptr;
             w = FindWindowExW(nullptr, w, nullptr, L"Game Launcher")) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == launcher_.id() && IsWindowVisible(w)) return w;
        }
        return nullptr;
    }
};

// The points a player clicks, from the main screen's layout for a window of this size.
struct Layout {
    int w = WindowSize().first;
    int h = WindowSize().second;
    int playX() const { return w - 124; }
    int playY() const { return h - 52; }
    int checkX() const { return w - 302; }  // "Dosya Kontrolü", "İptal" while patching
    int checkY() const { return h - 56; }
    int optionsX() const { return w - 434; }
    int optionsY() const { return h - 56; }
    int supportX() const { return w - 109; }
    int closeX() const { return w - 25; }
    int topY() const { return 30; }
    // The settings window's footer: "Kaydet", then "Varsayılan".
    int saveX() const { return (w - 660) / 2 + 22 + 56; }
    int resetX() const { return (w - 660) / 2 + 22 + 112 + 9 + 56; }
    int footerY() const { return (h - 640) / 2 + 640 - 18 - 16; }
};

// ---- message boxes of the launcher, through the window system ----

std::wstring TextOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

struct MessageBoxView {
    HWND hwnd = nullptr;
    std::string title;
    std::string text;                  // every static text of the box, one per line
    std::vector<std::string> buttons;  // button labels in window order
};

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

MessageBoxView Describe(HWND box) {
    MessageBoxView view;
    view.hwnd = box;
    view.title = Utf8(TextOf(box));
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            auto& v = *reinterpret_cast<MessageBoxView*>(data);
            const std::wstring cls = ClassOf(child);
            std::wstring label = TextOf(child);
            if (_wcsicmp(cls.c_str(), L"Button") == 0) {
                label.erase(std::remove(label.begin(), label.end(), L'&'), label.end());
                v.buttons.push_back(Utf8(label));
            } else if (_wcsicmp(cls.c_str(), L"Static") == 0 && !label.empty()) {
                v.text += Utf8(label) + "\n";
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&view));
    return view;
}

// Every top-level window of the process: class, title and whether it is shown.
std::string WindowsOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::string text;
    } search{pid, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s.pid) return TRUE;
            s.text += fmt::format("{} '{}' {}\n", Utf8(ClassOf(hwnd)), Utf8(TextOf(hwnd)),
                                  IsWindowVisible(hwnd) ? "shown" : "hidden");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.text;
}

// A shown dialog box of the launcher with this title.
std::optional<MessageBoxView> FindBox(DWORD launcherId, const std::string& title) {
    struct Search {
        DWORD pid;
        std::wstring title;
        HWND found = nullptr;
    } search{launcherId, Utf8ToWide(title)};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770" || TextOf(hwnd) != s.title) return TRUE;
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != s.pid) return TRUE;
            s.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return std::nullopt;
    return Describe(search.found);
}

std::optional<MessageBoxView> WaitForBox(Scene& scene, const std::string& title,
                                         std::chrono::milliseconds timeout = 60s) {
    std::optional<MessageBoxView> box;
    WaitFor([&] { return (box = FindBox(scene.launcherId(), title)).has_value(); }, timeout);
    return box;
}

// Presses the box's button with this label as a click would; true once the box has gone.
bool Press(const MessageBoxView& box, const std::string& label) {
    struct Search {
        std::wstring label;
        HWND found = nullptr;
    } search{Utf8ToWide(label)};
    EnumChildWindows(
        box.hwnd,
        [](HWND child, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            std::wstring text = TextOf(child);
            text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
            if (_wcsicmp(ClassOf(child).c_str(), L"Button") != 0 || text != s.label) return TRUE;
            s.found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return false;
    PostMessageW(box.hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search.found), BN_CLICKED),
                 reinterpret_cast<LPARAM>(search.found));
    return WaitFor([&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); }, 20s);
}

// ---- evidence in files ----

nlohmann::json SettingsOf(const Scene& scene) {
    return nlohmann::json::parse(ReadFile(scene / L"settings.json"), nullptr, false);
}

// A settings file with the display and adapter values of a returning player.
void WriteSettings(const Scene& scene, nlohmann::json document) {
    WriteFile(scene / L"settings.json", document.dump(2));
}

nlohmann::json ReturningPlayer(int downloadKbps = 0) {
    return {{"viewport", {{"width", 1600}, {"height", 900}}}, {"launcher", {{"download_kbps", downloadKbps}}}};
}

// Every 64-digit hexadecimal run of the log is a digest that the manifest names: the
// launch token (64 hexadecimal digits too) is not among them.
std::vector<std::string> UnknownHexRuns(const std::string& log, const std::string& manifest) {
    std::vector<std::string> unknown;
    const std::regex run("[0-9a-fA-F]{64}");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), run); it != std::sregex_iterator(); ++it) {
        std::string text = it->str();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string lowerManifest = manifest;
        std::transform(lowerManifest.begin(), lowerManifest.end(), lowerManifest.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lowerManifest.find(text) == std::string::npos) unknown.push_back(text);
    }
    return unknown;
}

int CountRequests(const std::string& accessLog, const std::string& path) {
    int count = 0;
    const std::string needle = "\"GET " + path + " ";
    for (std::size_t at = accessLog.find(needle); at != std::string::npos; at = accessLog.find(needle, at + 1)) ++count;
    return count;
}

// The log's lines after the first one that contains the text.
std::vector<std::string> LinesAfter(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    const std::size_t at = log.find(text);
    if (at == std::string::npos) return lines;
    std::size_t begin = log.find('\n', at);
    while (begin != std::string::npos && begin + 1 < log.size()) {
        const std::size_t end = log.find('\n', begin + 1);
        std::string line = log.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
        if (!Trim(line).empty()) lines.push_back(Trim(line));
        begin = end;
    }
    return lines;
}

#define ASSERT_SCENE(scene) ASSERT_EQ((scene).Problem(), "")

// ---- start-up ----

TEST(LauncherEndToEnd, FirstStartWritesThePresetSettingsBeforeTheFirstFrame) {
    Scene scene(SampleRelease());
    ASSERT_SCENE(scene);
    LoginListener login;
    ASSERT_TRUE(login.started());
    ASSERT_FALSE(fs::exists(scene / L"settings.json"));
    scene.Start(L"--no-patch");
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    // The file stands by the time the window shows, and is written once.
    ASSERT_TRUE(fs::exists(scene / L"settings.json")) << scene.Log();
    const std::string written = ReadFile(scene / L"settings.json");
    const nlohmann::json settings = SettingsOf(scene);
    ASSERT_FALSE(settings.is_discarded()) << written;
    // The display's modes are only the virtual screen's size: the last mode is that one.
    EXPECT_EQ(settings["viewport"]["width"], 1600) << written;
    EXPECT_EQ(settings["viewport"]["height"], 900) << written;
    EXPECT_EQ(scene.Window().value_or(LauncherWindow("")).Geometry(),
              fmt::format("{}x{}", WindowSize().first, WindowSize().second));
    const auto writeTime = fs::last_write_time(scene / L"settings.json");
    SleepMs(2500);
    scene.Screenshot("first-start-preset-notice");
    EXPECT_EQ(ReadFile(scene / L"settings.json"), written);
    EXPECT_EQ(fs::last_write_time(scene / L"settings.json"), writeTime);
    // "--no-patch": the patch service is built but never asks for the manifest.
    EXPECT_EQ(CountRequests(scene.AccessLog(), "/manifest.json"), 0) << scene.AccessLog();
    EXPECT_NE(scene.Log().find("--no-patch: patch pipeline disabled"), std::string::npos) << scene.Log();
}

TEST(LauncherEndToEnd, StoredSettingsAreKeptAndAnUnknownAdapterSavesAsAutomatic) {
    Scene scene(SampleRelease());
    ASSERT_SCENE(scene);
    LoginListener login;
    ASSERT_TRUE(login.started());
    nlohmann::json stored = {{"viewport", {{"width", 1366}, {"height", 768}}},
                             {"graphics", {{"gpu_luid", "00000000deadbeef"}, {"gpu_name", "Gone Adapter"}}},
                             {"custom", {{"kept", true}}}};
    WriteSettings(scene, stored);
    const std::string before = ReadFile(scene / L"settings.json");
    scene.Start(L"--no-patch");
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    SleepMs(1500);
    // Choosing the nearest mode in memory does not rewrite the file at start.
    EXPECT_EQ(ReadFile(scene / L"settings.json"), before);

    // Settings, then save: the unknown adapter was taken as the automatic one.
    const Layout at;
    bool saved = false;
    for (int attempt = 0; attempt < 15 && !saved; ++attempt) {
        // Over the open settings window the options point is harmless padding.
        scene.Click(at.optionsX(), at.optionsY());
        SleepMs(700);
        if (attempt == 0) scene.Screenshot("settings-window");
        scene.Click(at.saveX(), at.footerY());
        saved = WaitFor([&] { return ReadFile(scene / L"settings.json") != before; }, 1500ms);
    }
    ASSERT_TRUE(saved) << scene.Log();
    const nlohmann::json file = SettingsOf(scene);
    ASSERT_FALSE(file.is_discarded());
    EXPECT_EQ(file["graphics"]["gpu_luid"], "");
    EXPECT_EQ(file["graphics"]["gpu_name"], kAutomaticGpu);
    EXPECT_EQ(file["viewport"]["width"], 1600);  // the display's one mode nearest to 1366 x 768
    EXPECT_EQ(file["viewport"]["height"], 900);
    EXPECT_EQ(file["custom"]["kept"], true);

    // Reset to defaults writes nothing; the player saves with the save button.
    const std::string afterSave = ReadFile(scene / L"settings.json");
    for (int i = 0; i < 3; ++i) {
        scene.Click(at.resetX(), at.footerY());
        SleepMs(500);
    }
    EXPECT_EQ(ReadFile(scene / L"settings.json"), afterSave);
}

// Opens the settings window and clicks "Kaydet" until the condition holds; false when it
// never did.
template <typename Condition>
bool SaveFromTheSettingsWindow(Scene& scene, Condition condition) {
    const Layout at;
    for (int attempt = 0; attempt < 15; ++attempt) {
        // Over the open settings window the options point is harmless padding.
        scene.Click(at.optionsX(), at.optionsY());
        SleepMs(700);
        scene.Click(at.saveX(), at.footerY());
        if (WaitFor(condition, 1500ms)) return true;
    }
    return false;
}

// The game client holds the file without sharing while the launcher starts: the launcher
// shows defaults, so no save may write them over the player's own values.
TEST(LauncherEndToEnd, SettingsHeldAtStartAreReadAgainBeforeAnySave) {
    Scene scene(SampleRelease());
    ASSERT_SCENE(scene);
    LoginListener login;
    ASSERT_TRUE(login.started());
    const fs::path file = scene / L"settings.json";
    const std::string players =
        R"({"client": {"account": "oyuncu"}, "graphics": {"msaa": 2}, "sound": {"music_volume": 55},)"
        R"( "viewport": {"fps_limit": 144, "width": 1600, "height": 900}})";
    WriteFile(file, players);
    {
        HeldFile game(file);
        ASSERT_TRUE(game.held());
        scene.Start(L"--no-patch");
        ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
        SleepMs(1500);
        scene.Screenshot("settings-held-at-start");
        // A file that exists is no first start: no preset is saved over it.
        EXPECT_NE(scene.Log().find("exists but cannot be read"), std::string::npos) << scene.Log();
    }
    EXPECT_EQ(ReadFile(file), players);

    // The game has let go; the first "Kaydet" reads the file again and shows it.
    const std::string reread = "read again and shown, nothing saved";
    ASSERT_TRUE(SaveFromTheSettingsWindow(
        scene, [&] { return ReadFile(file) != players || scene.Log().find(reread) != std::string::npos; }))
        << scene.Log();
    EXPECT_EQ(ReadFile(file), players) << "the defaults the window showed were written over the player's values";
    EXPECT_EQ(ReadFile(scene / L"settings.json.bak"), players);
    SleepMs(700);
    scene.Screenshot("settings-read-again");

    // The next "Kaydet" writes what the window shows now: the player's own values.
    ASSERT_TRUE(SaveFromTheSettingsWindow(scene, [&] { return ReadFile(file) != players; })) << scene.Log();
    const nlohmann::json saved = SettingsOf(scene);
    ASSERT_FALSE(saved.is_discarded()) << ReadFile(file);
    EXPECT_EQ(saved["sound"]["music_volume"], 55);
    EXPECT_EQ(saved["graphics"]["msaa"], 2);
    EXPECT_EQ(saved["viewport"]["fps_limit"], 144);
    EXPECT_EQ(saved["client"]["account"], "oyuncu");
}

// A file the launcher cannot parse is announced at start, before anything writes it; the
// save then starts it afresh and keeps the player's bytes as settings.json.bak.
TEST(LauncherEndToEnd, UnparsableSettingsAreAnnouncedAndKeptAsBak) {
    Scene scene(SampleRelease());
    ASSERT_SCENE(scene);
    LoginListener login;
    ASSERT_TRUE(login.started());
    const fs::path file = scene / L"settings.json";
    // "Çağrı" in code page 1254, as a game client writing its ANSI code page leaves it.
    const std::string players = "{\"client\": {\"name\": \"\xC7" "a\xF0r\xFD\"}, \"sound\": {\"music_volume\": 55}}";
    WriteFile(file, players);
    scene.Start(L"--no-patch");
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    SleepMs(1500);
    scene.Screenshot("settings-unparsable-notice");
    EXPECT_NE(scene.Log().find("is not a readable JSON object; the defaults are shown"), std::string::npos)
        << scene.Log();
    EXPECT_EQ(ReadFile(file), players);
    ASSERT_TRUE(SaveFromTheSettingsWindow(scene, [&] { return ReadFile(file) != players; })) << scene.Log();
    EXPECT_EQ(ReadFile(scene / L"settings.json.bak"), players);
    EXPECT_FALSE(SettingsOf(scene).is_discarded());
}

// ---- the Play rule ----

TEST(LauncherEndToEnd, PlayWhenUpToDateStartsTheGameWithAWellFormedTokenAndEnds) {
    const Files release = SampleRelease();
    Scene scene(release);
    ASSERT_SCENE(scene);
    WriteFiles(scene.install(), release);  // already installed
    WriteSettings(scene, ReturningPlayer());
    LoginListener login;
    ASSERT_TRUE(login.started());
    scene.Start();
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    const Layout at;
    ASSERT_TRUE(scene.ClickUntil(at.playX(), at.playY(), [&] { return fs::exists(scene / L"game_runs.txt"); }, 90s))
        << scene.Log();
    EXPECT_EQ(scene.WaitForExit(60s), 0) << scene.Log();
    EXPECT_TRUE(WaitFor([&] { return ReadFile(scene / L"game_runs.txt").find('\n') != std::string::npos; }, 20s));
    EXPECT_EQ(ReadFile(scene / L"game_runs.txt"), "token: well-formed\r\n");
    EXPECT_EQ(CountRequests(scene.AccessLog(), "/manifest.json"), 1) << scene.AccessLog();
    EXPECT_EQ(CountRequests(scene.AccessLog(), "/news.json"), 1) << scene.AccessLog();
    const std::string log = scene.Log();
    EXPECT_EQ(log.find("--token="), std::string::npos) << log;
    EXPECT_EQ(UnknownHexRuns(log, ReadFile(scene.install().parent_path() / L"server" / L"manifest.json")),
              std::vector<std::string>{})
        << log;
    EXPECT_NE(log.find(":15100 is online"), std::string::npos) << log;
}

TEST(LauncherEndToEnd, PlayWithTheManifestUnavailable) {
    // Without a manifest on the server the last run could not check anything: Play starts
    // the game when the installation looks playable and no apply was left half done, and
    // starts another update run when one was.
    const struct {
        const char* name;
        bool journalLeft;
    } cases[] = {{"installed", false}, {"unfinished apply", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Files release = SampleRelease();
        Scene scene(release, /*publishManifest=*/false);
        ASSERT_SCENE(scene);
        WriteFiles(scene.install(), release);
        WriteSettings(scene, ReturningPlayer());
        const fs::path staging = scene / L"engine" / L"launcher" / L"tmp";
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.journalLeft) {
            // A half-done apply whose file is held open: the recovery cannot finish it and
            // keeps the journal for a later run.
            const std::string next = "[game]\nname=Sample 2\n";
            AssetDesc entry;
            entry.path = "data/config/game.ini";
            entry.blake3 = Blake3Digest(std::vector<std::uint8_t>(next.begin(), next.end()));
            entry.size = next.size();
            entry.compressedSize = next.size();
            fs::create_directories(staging / L"objects");
            WriteFile(ObjectPath(staging / L"objects", entry), next);
            ASSERT_TRUE(WriteApplyJournal(staging, {entry}));
            held = CreateFileW((scene / L"data" / L"config" / L"game.ini").c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        struct Release {
            HANDLE h;
            ~Release() {
                if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            }
        } release_held{held};
        LoginListener login;
        ASSERT_TRUE(login.started());
        scene.Start();
        ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
        ASSERT_TRUE(WaitFor([&] { return scene.Log().find("manifest unavailable") != std::string::npos; }, 90s))
            << scene.Log();
        const Layout at;
        if (!c.journalLeft) {
            ASSERT_TRUE(
                scene.ClickUntil(at.playX(), at.playY(), [&] { return fs::exists(scene / L"game_runs.txt"); }, 60s))
                << scene.Log();
            EXPECT_EQ(scene.WaitForExit(60s), 0) << scene.Log();
            continue;
        }
        const int before = CountRequests(scene.AccessLog(), "/manifest.json");
        ASSERT_TRUE(scene.ClickUntil(
            at.playX(), at.playY(), [&] { return CountRequests(scene.AccessLog(), "/manifest.json") > before; }, 60s))
            << scene.Log();
        EXPECT_FALSE(fs::exists(scene / L"game_runs.txt"));
        EXPECT_FALSE(scene.Exited());
        EXPECT_TRUE(ApplyJournalExists(staging)) << scene.Log();
        EXPECT_NE(scene.Log().find("recovery incomplete"), std::string::npos) << scene.Log();
        scene.Screenshot("play-with-unfinished-apply");
    }
}

TEST(LauncherEndToEnd, NoPatchPlayStartsTheLocalGameAtOnce) {
    const Files release = SampleRelease();
    Scene scene(release);
    ASSERT_SCENE(scene);
    WriteFile(scene / L"Game.exe", ReadFile(BuildDir() / L"sample" / L"Game.exe"));  // nothing else installed
    WriteSettings(scene, ReturningPlayer());
    LoginListener login;
    ASSERT_TRUE(login.started());
    scene.Start(L"--no-patch");
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    ASSERT_TRUE(WaitFor([&] { return scene.Log().find("is online") != std::string::npos; }, 60s)) << scene.Log();
    SleepMs(500);
    scene.Screenshot("no-patch");
    const Layout at;
    ASSERT_TRUE(scene.ClickUntil(at.playX(), at.playY(), [&] { return fs::exists(scene / L"game_runs.txt"); }, 30s))
        << scene.Log();
    EXPECT_EQ(scene.WaitForExit(60s), 0) << scene.Log();
    EXPECT_TRUE(WaitFor([&] { return ReadFile(scene / L"game_runs.txt").find('\n') != std::string::npos; }, 20s));
    EXPECT_EQ(ReadFile(scene / L"game_runs.txt"), "token: well-formed\r\n");
    EXPECT_EQ(CountRequests(scene.AccessLog(), "/manifest.json"), 0) << scene.AccessLog();
    EXPECT_FALSE(fs::exists(scene / L"assets" / L"base" / L"world.pak"));
}

// ---- update runs: cancel, a running client, closing ----

TEST(LauncherEndToEnd, CancelDuringADownloadEndsTheRun) {
    const Files release = SampleRelease(3 * 1024 * 1024);
    Scene scene(release);
    ASSERT_SCENE(scene);
    WriteSettings(scene, ReturningPlayer(/*downloadKbps=*/32));
    LoginListener login;
    ASSERT_TRUE(login.started());
    scene.Start();
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    const fs::path objects = scene / L"engine" / L"launcher" / L"tmp" / L"objects";
    // Downloading: the big pack's object is growing.
    ASSERT_TRUE(WaitFor([&] { return CountRequests(scene.AccessLog(), "/objects/assets/base/sound.pak") > 0 ||
                                     (fs::exists(objects) && !fs::is_empty(objects)); },
                        60s))
        << scene.Log();
    const Layout at;
    // Once the run has ended (cancelled, not up to date), Play starts a new run: served
    // from the manifest cache, as the first run fetched it moments ago. While the run goes
    // on, Play does nothing.
    bool newRun = false;
    for (int attempt = 0; attempt < 12 && !newRun; ++attempt) {
        scene.Click(at.checkX(), at.checkY());
        SleepMs(700);
        scene.Click(at.playX(), at.playY());
        newRun = WaitFor([&] { return scene.Log().find("manifest served from cache") != std::string::npos; }, 1500ms);
    }
    ASSERT_TRUE(newRun) << scene.Log();
    scene.Screenshot("after-cancel-new-run");
    EXPECT_FALSE(fs::exists(scene / L"assets" / L"base" / L"sound.pak"));
    EXPECT_FALSE(fs::exists(scene / L"game_runs.txt"));
}

TEST(LauncherEndToEnd, RunningGameBlocksTheApplyWithANotice) {
    Files release = SampleRelease();
    Scene scene(release);
    ASSERT_SCENE(scene);
    Files old = release;
    old[2].second = "an older sound pack";
    WriteFiles(scene.install(), old);
    WriteSettings(scene, ReturningPlayer());
    // The installation's own client runs.
    Process game = Process::Start(Quote((scene / L"Game.exe").native()) + L" --linger=120", scene.install());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(scene / L"game_runs.txt"); }, 20s));
    LoginListener login;
    ASSERT_TRUE(login.started());
    scene.Start();
    const std::optional<MessageBoxView> box = WaitForBox(scene, "Güncelleme yapılamadı", 90s);
    ASSERT_TRUE(box.has_value()) << scene.Log();
    scene.Screenshot("running-game-notice");
    EXPECT_NE(box->text.find("Oyun çalışıyor (Game.exe). Güncelleme uygulanamıyor, oyunu kapatıp tekrar deneyin."),
              std::string::npos)
        << box->text;
    EXPECT_TRUE(Press(*box, box->buttons.empty() ? "OK" : box->buttons.front()));
    EXPECT_EQ(ReadFile(scene / L"assets" / L"base" / L"sound.pak"), "an older sound pack");
    game.Kill();
    game.Wait(10s);
}

TEST(LauncherEndToEnd, ClosingDuringAnUpdateCancelsItAndExitsZero) {
    const Files release = SampleRelease(3 * 1024 * 1024);
    Scene scene(release);
    ASSERT_SCENE(scene);
    WriteSettings(scene, ReturningPlayer(/*downloadKbps=*/32));
    LoginListener login;
    ASSERT_TRUE(login.started());
    scene.Start();
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    ASSERT_TRUE(WaitFor([&] { return CountRequests(scene.AccessLog(), "/objects/assets/base/sound.pak") > 0; }, 60s))
        << scene.Log() << scene.AccessLog();
    const Layout at;
    ASSERT_TRUE(scene.ClickUntil(at.closeX(), at.topY(), [&] { return scene.Exited(); }, 20s)) << scene.Log();
    EXPECT_EQ(scene.WaitForExit(60s), 0) << scene.Log();
    const std::string log = scene.Log();
    EXPECT_FALSE(fs::exists(scene / L"assets" / L"base" / L"sound.pak"));
    // The close said why the window went first. The cancel that follows is one line, not a
    // failure of each transfer it cut short.
    EXPECT_NE(log.find("closing: the launcher ends once the update run has ended"), std::string::npos) << log;
    const std::vector<std::string> after = LinesAfter(log, "closing: the launcher ends once the update run has ended");
    int cancelLines = 0;
    for (const std::string& line : after) {
        EXPECT_EQ(line.find(" ERROR "), std::string::npos) << log;
        if (line.find("INFO  download cancelled (") != std::string::npos) ++cancelLines;
    }
    EXPECT_EQ(cancelLines, 1) << log;
}

// ---- news ----

TEST(LauncherEndToEnd, ALongNewsLinkClickedOpensNothingAndTheLauncherRunsOn) {
    Scene scene(SampleRelease());
    ASSERT_SCENE(scene);
    // 2,048 bytes pass the address check, but the platform's shell overflows its stack on
    // them (Wine's from about 1,500 bytes).
    std::string link = "https://example.com/haber/uzun?id=";
    link.resize(2048, 'a');
    scene.ServeNews(nlohmann::json::array({{{"title", "Uzun bağlantı"}, {"link", link}, {"date", "2026-12-20T10:00:00Z"}}})
                        .dump());
    WriteSettings(scene, ReturningPlayer());  // no first-start notice over the screen
    scene.Start(L"--no-patch");
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    ASSERT_TRUE(WaitFor([&] { return CountRequests(scene.AccessLog(), "/news.json") == 1; }, 30s)) << scene.AccessLog();
    SleepMs(1500);  // the item is in the panel

    // The first row of the news panel, clicked as a player does.
    const Layout at;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(scene.Click(at.w - 196, 150));
        SleepMs(1000);
        ASSERT_FALSE(scene.Exited()) << "click " << i + 1 << "\n" << scene.Log();
    }
    scene.Screenshot("long-news-link-clicked");
    EXPECT_TRUE(scene.Window().has_value());
    ASSERT_TRUE(scene.ClickUntil(at.closeX(), at.topY(), [&] { return scene.Exited(); }, 20s)) << scene.Log();
    EXPECT_EQ(scene.WaitForExit(30s), 0) << scene.Log();
}

// ---- support bundles ----

// Bundles written since the set was taken: on the Desktop, or in "support" below the
// installation folder.
std::set<fs::path> Bundles(const Scene& scene) {
    std::set<fs::path> found;
    std::vector<fs::path> folders = {scene / L"support"};
    wchar_t profile[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) > 0) folders.push_back(fs::path(profile) / L"Desktop");
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = WideToUtf8(entry.path().filename().native());
            if (name.rfind("Tarnel_Destek_", 0) == 0 && entry.path().extension() == L".zip") found.insert(entry.path());
        }
    }
    return found;
}

TEST(LauncherEndToEnd, SupportBundleOnlyWithConsent) {
    Scene scene(SampleRelease());
    ASSERT_SCENE(scene);
    WriteSettings(scene, ReturningPlayer());
    LoginListener login;
    ASSERT_TRUE(login.started());
    scene.Start(L"--no-patch");
    ASSERT_TRUE(scene.WaitForWindow()) << scene.Log();
    const Layout at;
    const std::set<fs::path> before = Bundles(scene);
    const std::string consentText =
        "Sistem bilgileri ve oyunun son log kayıtları toplanacaktır. Oluşan zip dosyasını sizden talep eden "
        "yetkili GM destek ekibine iletin.\n\nBilgilerin toplanmasına izin veriyor musun?";

    // "Hayır": nothing is built.
    auto consentShown = [&] { return FindBox(scene.launcherId(), "Destek Paketi").has_value(); };
    if (!scene.ClickUntil(at.supportX(), at.topY(), consentShown, 40s, 8s)) {
        scene.Screenshot("support-no-consent");
        FAIL() << "no consent box; the launcher's windows:\n" << WindowsOf(scene.launcherId()) << scene.Log();
    }
    std::optional<MessageBoxView> consent = WaitForBox(scene, "Destek Paketi", 30s);
    ASSERT_TRUE(consent.has_value()) << scene.Log();
    EXPECT_EQ(consent->buttons, (std::vector<std::string>{"Evet", "Hayır"}));
    EXPECT_NE(consent->text.find(consentText), std::string::npos) << consent->text;
    ASSERT_TRUE(Press(*consent, "Hayır"));
    SleepMs(3000);
    EXPECT_EQ(Bundles(scene), before);
    EXPECT_FALSE(FindBox(scene.launcherId(), "Destek Paketi").has_value());

    // "Evet": the bundle is written and the information box names it.
    ASSERT_TRUE(scene.ClickUntil(at.supportX(), at.topY(), consentShown, 40s, 8s)) << scene.Log();
    consent = WaitForBox(scene, "Destek Paketi", 30s);
    ASSERT_TRUE(consent.has_value()) << scene.Log();
    ASSERT_TRUE(Press(*consent, "Evet"));
    std::optional<MessageBoxView> written;
    ASSERT_TRUE(WaitFor(
        [&] {
            written = FindBox(scene.launcherId(), "Destek Paketi");
            return written && written->text.find("Destek paketi oluşturuldu:") != std::string::npos;
        },
        120s))
        << scene.Log();
    scene.Screenshot("support-bundle-written");
    std::set<fs::path> after = Bundles(scene);
    std::vector<fs::path> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u) << written->text;
    EXPECT_NE(written->text.find(WideToUtf8(added.front().filename().native())), std::string::npos) << written->text;
    EXPECT_NE(written->text.find("Bu dosyayı destek ekibine gönderin."), std::string::npos) << written->text;
    EXPECT_TRUE(Press(*written, written->buttons.empty() ? "OK" : written->buttons.front()));
    std::error_code ec;
    for (const fs::path& p : added) fs::remove(p, ec);
}

}  // namespace
