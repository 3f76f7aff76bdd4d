#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// The installation paths, computed once at start-up from the running executable.
struct AppPaths {
    AppPaths();

    std::filesystem::path exePath;      // empty when the module name cannot be read
    std::filesystem::path exeDir;       // the installation folder
    std::filesystem::path launcherDir;  // exeDir\engine\launcher (created)
    std::filesystem::path fontsDir;     // exeDir\engine\fonts
};

// Full path of the running executable; empty when it cannot be read.
std::filesystem::path ModuleFileName();

// The folder that holds the running executable (the current directory only when the
// executable's name cannot be read at all).
std::filesystem::path ExeDirectory();

// True when the folder lies inside an archive tool's extraction folder or below the
// user's temporary folder, where Windows may delete what the launcher downloads.
bool IsRunningFromArchiveOrTemp(const std::filesystem::path& folder);

// The rule behind IsRunningFromArchiveOrTemp with the temporary folder given.
bool IsArchiveOrTempFolder(const std::filesystem::path& folder, const std::wstring& tempFolder);

// FNV-1a 64 over the lower-cased, normalised folder text (UTF-16, low byte first).
// Trailing separators are dropped first, so "C:\Games\X" and "c:\games\x\" agree.
std::uint64_t FolderHash(const std::filesystem::path& folder);

// "Local\velmora-launcher-{:016x}" for the folder.
std::wstring InstanceMutexName(const std::filesystem::path& folder);

// One launcher per installation folder: a named mutex in the logon session's namespace.
struct SingleInstanceGuard {
    void* mutex = nullptr;
    bool owned = false;

    static SingleInstanceGuard Acquire(const std::filesystem::path& installDir);
    void Release();
};

// Restores the top-level window with this exact (UTF-8) title whose process runs from the
// installation folder (launchers of other folders may show the same title) and brings it
// to the front; a visible one is preferred.
void ActivateExistingWindow(std::string_view title, const std::filesystem::path& installDir);

}  // namespace launcher
