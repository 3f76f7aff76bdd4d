#pragma once

// Helpers shared by the test programs: scratch folders, files, host paths and processes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::test {

// A Linux path (as the build passes them) seen from inside Wine, through drive Z:.
std::filesystem::path HostPath(std::string_view unixPath);

// The build and source folders of this build.
std::filesystem::path BuildDir();
std::filesystem::path SourceDir();

// The launcher executable of this build.
std::filesystem::path LauncherExe();

// This test program's executable, to start one of its tests in a process of its own.
std::filesystem::path ThisProgram();

// An environment variable's value; empty when it is not set (or too long for a path).
std::wstring EnvironmentValue(const wchar_t* name);

// A fresh folder below the build folder (never below the temporary folder, which the
// launcher refuses), removed again when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view name = "t");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// This process's environment as a block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT),
// without the file by which the test runner tells a finished test run from one that died:
// a child that is a test run of its own would remove it when it ends.
std::wstring ChildEnvironment();

// A child process (with ChildEnvironment); killed on destruction if still running.
class Process {
public:
    Process() = default;
    // commandLine is passed as is; workDir may be empty.
    static Process Start(const std::wstring& commandLine, const std::filesystem::path& workDir = {});
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    bool started() const { return handle_ != nullptr; }
    std::uint32_t id() const { return id_; }
    // Waits for the exit; returns the exit code, or -1 when the wait timed out.
    long Wait(std::chrono::milliseconds timeout);
    void Kill();

private:
    void* handle_ = nullptr;
    std::uint32_t id_ = 0;
};

// Runs a program to its end and returns its exit code (-1 on a timeout, -2 when it could
// not start).
long Run(const std::wstring& commandLine, std::chrono::milliseconds timeout,
         const std::filesystem::path& workDir = {});

// Quotes one argument for a Windows command line.
std::wstring Quote(const std::wstring& argument);

void SleepMs(unsigned milliseconds);

// Polls the condition every 20 ms until it holds or the timeout passes.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        SleepMs(20);
    }
    return true;
}

}  // namespace launcher::test

namespace launcher::test {

// The Linux side of a Wine path ("Z:\work\x" -> "/work/x").
std::string UnixPath(const std::filesystem::path& windowsPath);

// Results of a Linux program run through the host agent.
struct HostRun {
    int code = -100;  // -100: the agent could not be reached; -1: timed out
    std::string out;
    std::string err;
};

// Runs a Linux program to its end through the host agent (see tools/testserver/testhost.py).
HostRun RunHost(const std::vector<std::string>& argv, int timeoutSeconds = 120, const std::string& cwd = {},
                const std::string& input = {});

// Starts a Linux program in the background; returns its id for KillHost, or -1.
int SpawnHost(const std::vector<std::string>& argv, const std::string& cwd = {});
void KillHost(int id);

// A free TCP port on 127.0.0.1.
int FreePort();

// Sends one request to 127.0.0.1:port and returns every byte of the answer until the
// peer closes (empty when nothing accepts).
std::string ExchangeLoopback(int port, const std::string& request);

// Connects to 127.0.0.1:port; true once something accepts.
bool CanConnect(int port);

}  // namespace launcher::test
