// Starts a launcher from its installation folder, as a player does, and reports the memory
// it took: from the start until its window answers messages (the frame loop runs, so the
// start-up work is done) and a few seconds more have passed, sampled every 50 ms; then
// closes its window and waits for it to end.
//
//   bench_launcher_memory.exe <launcher.exe> <seconds after the window answers> [launcher arguments]
//   -> "window_seconds=<s> peak_working_set=<bytes> peak_private=<bytes> working_set=<bytes> private=<bytes>"
//      (the last two at the end of the wait; exit code 1 when no window came)
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Memory {
    SIZE_T peakWorkingSet = 0;
    SIZE_T workingSet = 0;
    SIZE_T privateBytes = 0;  // the commit charge: PagefileUsage, which Wine fills (PrivateUsage it leaves 0)
    SIZE_T peakPrivateBytes = 0;
};

Memory Sample(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    Memory m;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return m;
    m.peakWorkingSet = counters.PeakWorkingSetSize;
    m.workingSet = counters.WorkingSetSize;
    m.privateBytes = counters.PagefileUsage;
    m.peakPrivateBytes = counters.PeakPagefileUsage;
    return m;
}

struct WindowSearch {
    DWORD pid = 0;
    HWND found = nullptr;
};

HWND ShownWindowOf(DWORD pid) {
    WindowSearch search{pid, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<WindowSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s.pid || !IsWindowVisible(hwnd)) return TRUE;
            wchar_t title[64] = {};
            GetWindowTextW(hwnd, title, 64);
            if (std::wstring(title) != L"Game Launcher") return TRUE;
            s.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int Fail(const char* why) {
    std::fprintf(stderr, "bench_launcher_memory: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_launcher_memory <launcher.exe> <seconds> [launcher arguments]\n");
        return 2;
    }
    const std::wstring exe = launcher::Utf8ToWide(argv[1]);
    const double settle = std::max(0.0, std::atof(argv[2]));
    std::wstring command = L"\"" + exe + L"\"";
    for (int i = 3; i < argc; ++i) command += L" " + launcher::Utf8ToWide(argv[i]);
    const std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/"));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
        return Fail("the launcher does not start");
    CloseHandle(info.hThread);

    const auto start = Clock::now();
    SIZE_T peakPrivate = 0;
    Memory last;
    HWND window = nullptr;
    double windowSeconds = -1;
    while (true) {
        last = Sample(info.hProcess);
        // Wine's peak is the current value: the samples catch what they can of the peak.
        peakPrivate = std::max({peakPrivate, last.privateBytes, last.peakPrivateBytes});
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (window == nullptr) {
            // The window shows before the start-up is done; it answers once the frame loop runs.
            HWND shown = ShownWindowOf(info.dwProcessId);
            DWORD_PTR answer = 0;
            if (shown != nullptr && SendMessageTimeoutW(shown, WM_NULL, 0, 0, SMTO_NORMAL, 200, &answer) != 0) {
                window = shown;
                windowSeconds = elapsed;
            }
        }
        if (window != nullptr && elapsed >= windowSeconds + settle) break;
        if (window == nullptr && elapsed > 180) break;
        if (WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) break;
    }

    const bool shown = window != nullptr && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT;
    if (shown) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    if (!shown) return Fail(window == nullptr ? "no answering launcher window within 180 s" : "the launcher ended early");
    std::printf("window_seconds=%.3f peak_working_set=%llu peak_private=%llu working_set=%llu private=%llu\n",
                windowSeconds, static_cast<unsigned long long>(last.peakWorkingSet),
                static_cast<unsigned long long>(peakPrivate), static_cast<unsigned long long>(last.workingSet),
                static_cast<unsigned long long>(last.privateBytes));
    return 0;
}
