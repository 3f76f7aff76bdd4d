// Starts the real launcher from an installation folder, waits until its window is shown
// and its frame loop answers, lets it run for a while, and prints the memory the system counts for it: peak and
// current working set, private bytes and their peak. Then it closes the launcher as the
// close button does.
//
//   bench_launcher_memory.exe <launcher.exe> <settle seconds> [<hold file>]
//
// With a hold file, it writes "<hold file>.ready" once measured and waits (up to 60 s) for
// "<hold file>.done" before closing, so that the host can take its own figures meanwhile.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

struct Search {
    DWORD pid;
    HWND found;
};

HWND ShownWindow(DWORD pid) {
    Search search{pid, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t title[64] = {};
            GetWindowTextW(hwnd, title, 64);
            if (owner != s.pid || !IsWindowVisible(hwnd) || std::wstring(title) != L"Game Launcher") return TRUE;
            s.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

double MiB(SIZE_T bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        std::fprintf(stderr, "usage: bench_launcher_memory <launcher.exe> <settle seconds> [<hold file>]\n");
        return 2;
    }
    const std::filesystem::path exe = argv[1];
    const int settle = std::atoi(std::filesystem::path(argv[2]).string().c_str());
    const std::filesystem::path hold = argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::path();

    std::wstring commandLine = L"\"" + exe.native() + L"\" --no-patch";
    const std::wstring folder = exe.parent_path().native();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        std::fprintf(stderr, "bench: the launcher did not start (%lu)\n", GetLastError());
        return 1;
    }
    // Shown, and answering: its frame loop runs (the window may show before start-up ends).
    HWND window = nullptr;
    for (;;) {
        window = ShownWindow(pi.dwProcessId);
        DWORD_PTR answer = 0;
        if (window != nullptr && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer)) break;
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0 ||
            std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
            std::fprintf(stderr, "bench: the launcher's window never answered\n");
            TerminateProcess(pi.hProcess, 1);
            return 1;
        }
    }
    const double toWindow = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(settle));

    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
        std::fprintf(stderr, "bench: no memory figures (%lu)\n", GetLastError());
        TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    std::printf("window_seconds=%.2f peak_working_set_mib=%.1f working_set_mib=%.1f private_mib=%.1f "
                "peak_private_mib=%.1f\n",
                toWindow, MiB(counters.PeakWorkingSetSize), MiB(counters.WorkingSetSize), MiB(counters.PrivateUsage),
                MiB(counters.PeakPagefileUsage));
    std::fflush(stdout);

    if (!hold.empty()) {
        std::filesystem::path ready = hold;
        ready += L".ready";
        std::filesystem::path done = hold;
        done += L".done";
        FILE* f = _wfopen(ready.c_str(), L"w");
        if (f != nullptr) std::fclose(f);
        for (int i = 0; i < 600 && !std::filesystem::exists(done); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
