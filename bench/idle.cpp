// What bench/idle.sh does to the running launcher's window from inside Wine, as another
// program on the desktop would (a second launcher restores it; nothing on the virtual
// display can hide it otherwise): restore it, hide it, show it again, close it.
//
//   bench_idle.exe find                         -> the shown launcher window's handle
//   bench_idle.exe restore|hide|show|close|state <handle>
//   -> exit code 0 once done ("state" prints "shown", "minimised" or "hidden"); 1 when
//      there is no such window or it did not change
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The launcher's main window: the shown top-level window of that title that is no
// message box (the renderer's set-up makes hidden windows of its own).
HWND ShownLauncherWindow() {
    for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, L"Game Launcher"); w != nullptr;
         w = FindWindowExW(nullptr, w, nullptr, L"Game Launcher")) {
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (std::wcscmp(name, L"#32770") != 0 && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

bool WaitUntil(HWND w, bool (*done)(HWND)) {
    for (int i = 0; i < 500; ++i) {
        if (done(w)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_idle find | bench_idle restore|hide|show|close|state <handle>\n");
        return 2;
    }
    const char* what = argv[1];
    if (std::strcmp(what, "find") == 0) {
        HWND w = ShownLauncherWindow();
        if (w == nullptr) return 1;
        std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)));
        return 0;
    }
    if (argc < 3) return 2;
    HWND w = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(w)) {
        std::fprintf(stderr, "bench_idle: no such window\n");
        return 1;
    }
    if (std::strcmp(what, "state") == 0) {
        std::printf("%s\n", !IsWindowVisible(w) ? "hidden" : IsIconic(w) ? "minimised" : "shown");
        return 0;
    }
    if (std::strcmp(what, "restore") == 0) {
        ShowWindowAsync(w, SW_RESTORE);
        return WaitUntil(w, [](HWND h) { return IsIconic(h) == FALSE; }) ? 0 : 1;
    }
    if (std::strcmp(what, "hide") == 0) {
        ShowWindowAsync(w, SW_HIDE);
        return WaitUntil(w, [](HWND h) { return IsWindowVisible(h) == FALSE; }) ? 0 : 1;
    }
    if (std::strcmp(what, "show") == 0) {
        ShowWindowAsync(w, SW_SHOWNA);
        return WaitUntil(w, [](HWND h) { return IsWindowVisible(h) != FALSE; }) ? 0 : 1;
    }
    if (std::strcmp(what, "close") == 0) return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
    std::fprintf(stderr, "bench_idle: unknown command %s\n", what);
    return 2;
}
