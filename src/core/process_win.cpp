/*
 * Starts programs, finds running ones and reads their image paths through the Win32 API.
 * FindRunningGameProcess walks a process snapshot, matches executable names first and then lets
 * RunsFromInstall check the folder, using ProcessImagePath and the shared path comparison rules.
 * Each function closes the process handles it obtains, so none outlives its call.
 */
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "core/log.h"
#include "core/process.h"
#include "core/text.h"

namespace launcher {
namespace {

constexpr DWORD kLongestImagePath = 32767;

}  // namespace

std::filesystem::path ProcessImagePath(std::uint32_t processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return {};
    std::wstring path;
    // Capacity doubles from 260 through 520 and so on to 33280, the first value above
    // kLongestImagePath and the last one tried. An error other than a short buffer ends the loop
    // with an empty path.
    for (DWORD capacity = MAX_PATH;;) {
        std::wstring buffer(capacity, L'\0');
        DWORD length = capacity;
        if (QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) {
            // On success length holds the characters written without the terminator, so this trims
            // the unused tail.
            buffer.resize(length);
            path = std::move(buffer);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || capacity > kLongestImagePath) break;
        capacity *= 2;
    }
    CloseHandle(process);
    return path;
}

namespace {

struct SnapshotHandle {
    HANDLE handle;
    ~SnapshotHandle() {
        // A failed snapshot is INVALID_HANDLE_VALUE, not null.
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Whether the process runs from the base folder or below it; an unreadable image path
// does not count.
bool RunsFromInstall(const PROCESSENTRY32W& entry, const std::wstring& name, const std::filesystem::path& base) {
    // Without a base folder the name match alone decides.
    if (base.empty()) return true;
    const std::wstring image = ProcessImagePath(entry.th32ProcessID).native();
    if (image.empty()) {
        log::Warn("cannot read image path of {} (pid {}), not treated as this install", WideToUtf8(name),
                  entry.th32ProcessID);
        return false;
    }
    const std::filesystem::path folder = NormalizeDirForCompare(std::filesystem::path(image).parent_path());
    return IsSameOrBelowFolder(base, folder);
}

}  // namespace

bool LaunchProcess(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                   std::string_view arguments) {
    // CreateProcessW may modify the command line in place, so it needs a writable string.
    std::wstring commandLine = LaunchCommandLine(exe, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &startup, &info)) {
        // Read before anything else runs: the order in which a call's arguments are
        // evaluated is unspecified, and the path's conversion may call the system too.
        const DWORD error = GetLastError();
        log::Error("CreateProcess failed for {} (win32 {})", PathForLog(exe), error);
        return false;
    }
    // Closing these handles does not end the new process; keeping them would leak them.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::string FindRunningGameProcess(const std::vector<std::string>& names,
                                   const std::filesystem::path& installDir) {
    if (names.empty()) return {};
    const std::filesystem::path base = NormalizeDirForCompare(installDir);
    std::vector<std::pair<std::wstring, const std::string*>> wide;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        std::wstring converted = Utf8ToWide(name);
        if (converted.find(L'\xFFFD') != std::wstring::npos) continue;  // did not convert
        // The pointer refers to the caller's list, which outlives this loop, so the result keeps
        // the caller's spelling.
        wide.emplace_back(std::move(converted), &name);
    }
    if (wide.empty()) return {};

    SnapshotHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (snapshot.handle == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.handle, &entry); more; more = Process32NextW(snapshot.handle, &entry)) {
        for (const auto& [name, original] : wide) {
            // The name test comes first, so only processes with a listed name are opened, and only
            // those can log an unreadable path.
            if (!EqualsIgnoreAsciiCase(name, entry.szExeFile)) continue;
            if (RunsFromInstall(entry, name, base)) return *original;
        }
    }
    return {};
}

void RevealInExplorer(const std::filesystem::path& file) {
    // The quotes keep a path with spaces or commas in one piece.
    const std::wstring parameters = L"/select,\"" + file.native() + L"\"";
    ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace launcher
