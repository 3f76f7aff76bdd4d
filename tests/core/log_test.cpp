/*
 * Checks the launcher's log: the exact bytes of a line, what Open does with the log of the run
 * before, whether the file can be read while open, and what a debugger receives when no file is
 * open. The log functions share one state for the whole process, so the file tests run Open, some
 * log calls and Close in that order. For the debugger case the test program starts itself again
 * and debugs that child, which runs only the LogChild test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;

namespace {

// 09:05:03 UTC on 2026-12-21.
constexpr long long kNineOhFiveOhThree = 1797843903;

// The time is an argument, so whole lines can be compared. The level fills five columns, which
// keeps INFO and WARN messages in line with ERROR ones. A value outside the enum, here 7, is
// written as INFO, and braces in a finished message are not treated as placeholders.
TEST(LogLine, FormatByteForByte) {
    struct Case {
        log::Level level;
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {log::Level::Info, "staged launcher update installed, restarting",
         "[09:05:03] INFO  staged launcher update installed, restarting\n"},
        {log::Level::Warn, "w", "[09:05:03] WARN  w\n"},
        {log::Level::Error, "boom", "[09:05:03] ERROR boom\n"},
        {static_cast<log::Level>(7), "odd level", "[09:05:03] INFO  odd level\n"},
        {log::Level::Info, "braces {} {0} stay", "[09:05:03] INFO  braces {} {0} stay\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(log::FormatLine(kNineOhFiveOhThree, c.level, c.message), c.line);
}

TEST(LogFile, LinesEndInCrLfAndPreviousRunIsKept) {
    ScratchDir dir("log");
    const auto path = dir / L"launcher.log";
    const auto prev = dir / L"launcher.prev.log";

    log::Open(path);
    log::Info("first run {}", 1u);
    log::Close();
    const std::string first = ReadFile(path);
    const std::string tail = "] INFO  first run 1\r\n";
    ASSERT_GE(first.size(), tail.size());
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    // The time of day varies, so only its brackets are checked: in "[HH:MM:SS]" they stand at 0
    // and 9.
    EXPECT_EQ(first[0], '[');
    EXPECT_EQ(first[9], ']');

    log::Open(path);
    // Open alone has already moved the old log aside and begun an empty one, before anything is
    // logged.
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ReadFile(prev), first);
    log::Error("second run {}", std::string("x"));
    log::Close();
    log::Info("after close");  // only the debugger sees this one
    const std::string second = ReadFile(path);
    EXPECT_NE(second.find("ERROR second run x\r\n"), std::string::npos);
    EXPECT_EQ(second.find("after close"), std::string::npos);

    log::Open(path);  // a third start replaces the previous log with the second run's
    log::Close();
    EXPECT_EQ(ReadFile(prev), second);
}

TEST(LogFile, ALogThatCannotBeMovedAsideIsAppendedTo) {
    ScratchDir dir("log-held");
    const auto path = dir / L"launcher.log";
    const auto prev = dir / L"launcher.prev.log";
    WriteFile(prev, "older run\r\n");
    log::Open(path);
    log::Info("restarting");
    log::Close();
    const std::string before = ReadFile(path);
    // Held as the replaced launcher holds its log while it starts the new one: the rename
    // is refused, as the handle does not share deletion.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // Without this handle the rename would succeed and the test would prove nothing about
    // appending.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    log::Open(path);
    log::Info("new run");
    log::Close();
    CloseHandle(held);
    const std::string after = ReadFile(path);
    ASSERT_GE(after.size(), before.size());
    // The old text must still be the start of the file, and the new line is searched for only
    // behind it.
    EXPECT_EQ(after.substr(0, before.size()), before) << after;
    EXPECT_NE(after.find("INFO  new run\r\n", before.size()), std::string::npos) << after;
    EXPECT_EQ(ReadFile(prev), "older run\r\n") << "the previous run's log stays too";
}

TEST(LogFile, ReadableWhileOpen) {
    ScratchDir dir("log-share");
    const auto path = dir / L"launcher.log";
    log::Open(path);
    log::Warn("visible {}", "now");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Read before Close, so a line has to reach the file as it is logged and not when the log is
    // closed.
    EXPECT_NE(ReadFile(path).find("WARN  visible now\r\n"), std::string::npos);
    log::Close();
}

// Runs in a child process under the test's debugger: writes lines with no file open.
TEST(LogChild, WritesWithoutFile) {
    // An ordinary run of all tests lacks the variable and skips this one;
    // LinesReachTheDebuggerWithoutAFile sets it for the child.
    if (std::getenv("LAUNCHER_LOG_CHILD") == nullptr) GTEST_SKIP() << "runs only as the debuggee";
    log::Info("to the debugger {}", 42u);
    log::Error("and this");
}

// Starts the command as a debuggee and collects its debug strings until it exits. Debug events go
// only to the thread that created the process, so creation and the event loop belong in one
// function. The result is empty if the process cannot be started.
std::vector<std::string> DebugStringsOfChild(const std::wstring& commandLine) {
    std::vector<std::string> strings;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring line = commandLine;
    std::wstring environment = ChildEnvironment();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &si, &pi))
        return strings;
    for (;;) {
        DEBUG_EVENT ev{};
        // Thirty seconds without an event end the loop, so a hanging child cannot block the test
        // for good.
        if (!WaitForDebugEvent(&ev, 30000)) break;
        if (ev.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
            const auto& info = ev.u.DebugString;
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T read = 0;
            // The text lies in the child's address space. If the read fails, the count stays 0 and
            // the string becomes empty.
            ReadProcessMemory(pi.hProcess, info.lpDebugStringData, text.data(), text.size(), &read);
            text.resize(read);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            strings.push_back(text);
        }
        // The file handles delivered with these two events belong to the debugger, which has to
        // close them.
        if (ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
        if (ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && ev.u.CreateProcessInfo.hFile)
            CloseHandle(ev.u.CreateProcessInfo.hFile);
        const bool done = ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        // The system raises a breakpoint in each debuggee as it starts, which has to be swallowed.
        // Other exceptions go back to the child's own handlers.
        const DWORD status = ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                                     ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                                 ? DBG_EXCEPTION_NOT_HANDLED
                                 : DBG_CONTINUE;
        // The exit event needs continuing too, or the child would never finish exiting; hence the
        // loop is left only afterwards.
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        if (done) break;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return strings;
}

TEST(LogDebugger, LinesReachTheDebuggerWithoutAFile) {
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    SetEnvironmentVariableW(L"LAUNCHER_LOG_CHILD", L"1");
    const auto strings = DebugStringsOfChild(Quote(self) + L" --gtest_filter=LogChild.*");
    SetEnvironmentVariableW(L"LAUNCHER_LOG_CHILD", nullptr);
    std::vector<std::string> ours;
    // Other code in the child may send debug strings as well. Ours are known by the brackets at 0
    // and 9, and the 11 characters of "[HH:MM:SS] " are cut off.
    for (const auto& s : strings)
        if (s.size() > 11 && s[0] == '[' && s[9] == ']') ours.push_back(s.substr(11));
    ASSERT_EQ(ours.size(), 2u);
    // The debugger gets the bare line feed of FormatLine, while the file has CR LF.
    EXPECT_EQ(ours[0], "INFO  to the debugger 42\n");
    EXPECT_EQ(ours[1], "ERROR and this\n");
}

}  // namespace
