/*
 * Provides the Windows side of the test kit: waits that keep messages flowing, paths on Wine's Z:
 * drive, scratch folders, whole-file reads and writes, and child processes. A Process owns one
 * handle, null when there is no child; starting fills it, waiting reads it and killing closes it.
 * Run joins these steps and leaves a child that outlives its timeout to the destructor. SleepMs
 * and Process::Wait share the pumping wait, so window procedures of the calling thread may run
 * inside either.
 */
#include "testkit/testkit.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text.h"

namespace launcher::test {

namespace {

// Waits for the handle (or only the time, with no handle) while dispatching this thread's
// messages: a test that looks at another process's windows must keep answering the
// messages that process sends it, or both stall.
bool WaitPumping(HANDLE handle, DWORD milliseconds) {
    // A fixed end time: each message wakes the wait early, and the next round waits only for what
    // is left.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
        const DWORD count = handle != nullptr ? 1 : 0;
        const DWORD r = MsgWaitForMultipleObjects(count, &handle, FALSE, left, QS_ALLINPUT);
        if (count == 1 && r == WAIT_OBJECT_0) return true;
        // The index after the last handle stands for messages: 0 without a handle, 1 with one. The
        // test above therefore checks count first.
        if (r == WAIT_OBJECT_0 + count) {
            MSG msg;
            // The queue is emptied completely, because the wait wakes only for input that arrived
            // since the queue was last looked at.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Testing left as well keeps a steady stream of messages from stretching the wait beyond
        // its end.
        if (r == WAIT_TIMEOUT || left == 0) return false;
    }
}

}  // namespace

void SleepMs(unsigned milliseconds) { WaitPumping(nullptr, milliseconds); }

std::filesystem::path HostPath(std::string_view unixPath) {
    // "/work/x" becomes "Z:\work\x".
    std::wstring text = L"Z:" + Utf8ToWide(unixPath);
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    return std::filesystem::path(text);
}

std::filesystem::path BuildDir() { return HostPath(TEST_BUILD_DIR); }
std::filesystem::path SourceDir() { return HostPath(TEST_SOURCE_DIR); }
std::filesystem::path LauncherExe() { return BuildDir() / L"launcher.exe"; }

std::filesystem::path ThisProgram() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, n));
}

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    // For a value that does not fit, the call returns the size it needs, which is at least the
    // buffer's, and leaves no usable text.
    return n == 0 || n >= std::size(buffer) ? std::wstring() : std::wstring(buffer, n);
}

ScratchDir::ScratchDir(std::string_view name) {
    static std::atomic<unsigned> counter{0};
    // The process id separates programs running side by side, the counter separates objects within
    // one, and the clock part helps to tell apart runs that got the same id.
    const std::wstring leaf = Utf8ToWide(name) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64() % 1000000) + L"-" + std::to_wstring(counter++);
    path_ = BuildDir() / L"scratch" / leaf;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    // Unlike the removal above, this overload throws, so a folder that cannot be made shows up
    // here.
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::wstring ChildEnvironment() {
    constexpr std::wstring_view kMarker = L"TEST_PREMATURE_EXIT_FILE=";
    std::wstring block;
    wchar_t* const strings = GetEnvironmentStringsW();
    if (strings == nullptr) return block;
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // The marker includes the equals sign, so only that exact name is dropped; case is
        // ignored, as Windows does for variable names.
        if (text.size() >= kMarker.size() && _wcsnicmp(entry, kMarker.data(), kMarker.size()) == 0) continue;
        block.append(text);
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    // An extra zero after the last string's own ends the block.
    block.push_back(L'\0');
    return block;
}

Process Process::Start(const std::wstring& commandLine, const std::filesystem::path& workDir) {
    Process p;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a copy.
    std::wstring mutableLine = commandLine;
    std::wstring environment = ChildEnvironment();
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), workDir.empty() ? nullptr : workDir.c_str(), &si, &pi))
        return p;
    CloseHandle(pi.hThread);
    p.handle_ = pi.hProcess;
    p.id_ = pi.dwProcessId;
    return p;
}

Process::Process(Process&& other) noexcept : handle_(other.handle_), id_(other.id_) {
    other.handle_ = nullptr;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first; otherwise its handle would be lost and it would
        // run on.
        Kill();
        handle_ = other.handle_;
        id_ = other.id_;
        other.handle_ = nullptr;
    }
    return *this;
}

Process::~Process() { Kill(); }

long Process::Wait(std::chrono::milliseconds timeout) {
    if (handle_ == nullptr) return -2;
    if (!WaitPumping(handle_, static_cast<DWORD>(timeout.count()))) return -1;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    return static_cast<long>(code);
}

void Process::Kill() {
    if (handle_ == nullptr) return;
    // A child that has already exited is only closed. Termination is asynchronous, hence the wait
    // of up to five seconds, so that files the child held are normally free again.
    if (WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) {
        TerminateProcess(handle_, 99);
        WaitForSingleObject(handle_, 5000);
    }
    CloseHandle(handle_);
    handle_ = nullptr;
}

long Run(const std::wstring& commandLine, std::chrono::milliseconds timeout, const std::filesystem::path& workDir) {
    Process p = Process::Start(commandLine, workDir);
    if (!p.started()) return -2;
    return p.Wait(timeout);
}

std::wstring Quote(const std::wstring& argument) {
    // The rules CommandLineToArgvW undoes: backslashes double only before a quote.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The run is doubled and one more backslash escapes the quote: one backslash before a
        // quote comes out as three, then the quote.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so they double too: a trailing backslash becomes two.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}



}  // namespace launcher::test
