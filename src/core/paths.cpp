#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"

namespace launcher {

std::filesystem::path ModuleFileName() {
    // Grow the buffer until the name fits, up to the longest path Windows has.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return {};
        if (length < size) return std::filesystem::path(std::wstring(buffer.data(), length));
    }
    return {};
}

std::filesystem::path ExeDirectory() {
    const std::filesystem::path exe = ModuleFileName();
    if (!exe.empty()) return exe.parent_path();
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

AppPaths::AppPaths()
    : exePath(ModuleFileName()),
      exeDir(ExeDirectory()),
      launcherDir(exeDir / L"engine" / L"launcher"),
      fontsDir(exeDir / L"engine" / L"fonts") {
    std::error_code ec;
    std::filesystem::create_directories(launcherDir, ec);
}

bool IsRunningFromArchiveOrTemp(const std::filesystem::path& folder) {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    const std::wstring tempText = (length >= 1 && length < MAX_PATH) ? std::wstring(temp, length) : std::wstring();
    return IsArchiveOrTempFolder(folder, tempText);
}

SingleInstanceGuard SingleInstanceGuard::Acquire(const std::filesystem::path& installDir) {
    SingleInstanceGuard guard;
    const std::wstring name = InstanceMutexName(installDir);
    HANDLE handle = CreateMutexW(nullptr, TRUE, name.c_str());
    const DWORD error = GetLastError();
    guard.mutex = handle;
    guard.owned = handle != nullptr && error != ERROR_ALREADY_EXISTS;
    return guard;
}

void SingleInstanceGuard::Release() {
    if (mutex == nullptr) return;
    if (owned) ReleaseMutex(static_cast<HANDLE>(mutex));
    CloseHandle(static_cast<HANDLE>(mutex));
}

namespace {

// Whether the window belongs to a process whose image lies directly in the folder with
// this hash: the folder rule of the single-instance guard.
bool RunsFromFolder(HWND window, std::uint64_t folderHash) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0) return false;
    const std::filesystem::path image = ProcessImagePath(pid);
    return !image.empty() && FolderHash(image.parent_path()) == folderHash;
}

// The window's title as the system keeps it, without sending the window a message (a hung
// launcher would hold the caller too).
std::wstring TitleOf(HWND window) {
    wchar_t buffer[256];
    const int length = InternalGetWindowText(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

struct WindowSearch {
    std::wstring title;
    std::uint64_t folderHash;
    HWND found = nullptr;
};

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    // Only a visible (possibly minimised) window: the renderer's set-up may leave hidden
    // windows of the same title, and a launcher that is closing hides its window while an
    // update run finishes; showing either would present a window that nothing draws.
    if (!IsWindowVisible(window)) return TRUE;
    if (TitleOf(window) != search.title || !RunsFromFolder(window, search.folderHash)) return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

void ActivateExistingWindow(std::string_view title, const std::filesystem::path& installDir) {
    WindowSearch search{Utf8ToWide(title), FolderHash(installDir)};
    if (search.title.empty() && !title.empty()) return;
    // The system lists the top-level windows first and then hands them over one by one, so
    // windows of other programs that come and go meanwhile cannot cut the search short (as
    // they can a walk from one window to the next).
    EnumWindows(&ConsiderWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return;
    ShowWindow(search.found, SW_RESTORE);
    SetForegroundWindow(search.found);
}

}  // namespace launcher
