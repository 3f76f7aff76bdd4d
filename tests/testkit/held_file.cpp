/*
 * Keeps a file open in a second process and steers that process through two marker files beside
 * it. The constructor passes the path and share flags in environment variables, starts the helper
 * test and waits for ".held"; the destructor writes ".release" and waits for the helper to end.
 */
#include "testkit/held_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace launcher::test {
namespace {

constexpr const wchar_t* kFileVariable = L"LAUNCHER_TEST_HOLD_FILE";
constexpr const wchar_t* kShareVariable = L"LAUNCHER_TEST_HOLD_SHARE";

std::filesystem::path Marker(const std::filesystem::path& file, const wchar_t* suffix) {
    std::filesystem::path p = file;
    p += suffix;
    return p;
}

}  // namespace

HeldFile::HeldFile(const std::filesystem::path& file, std::uint32_t share, const std::filesystem::path& program)
    : file_(file) {
    // Markers left by an earlier run would mislead both sides: an old ".held" reports success too
    // early, an old ".release" lets the helper go at once.
    std::error_code ec;
    std::filesystem::remove(Marker(file_, L".held"), ec);
    std::filesystem::remove(Marker(file_, L".release"), ec);
    SetEnvironmentVariableW(kFileVariable, file.c_str());
    SetEnvironmentVariableW(kShareVariable, std::to_wstring(share).c_str());
    process_ = Process::Start(Quote((program.empty() ? ThisProgram() : program).native()) +
                              L" --gtest_also_run_disabled_tests --gtest_filter=HeldFileHelper.DISABLED_Hold");
    // The helper got its copy of the environment at its start; clearing ours keeps later children
    // from inheriting it.
    SetEnvironmentVariableW(kFileVariable, nullptr);
    SetEnvironmentVariableW(kShareVariable, nullptr);
    held_ = process_.started() &&
            WaitFor([&] { return std::filesystem::exists(Marker(file_, L".held")); }, std::chrono::seconds(30));
}

HeldFile::~HeldFile() {
    WriteFile(Marker(file_, L".release"), "");
    process_.Wait(std::chrono::seconds(30));
    // Only after the wait: the helper polls for ".release", and would miss it if it were removed
    // sooner.
    std::error_code ec;
    std::filesystem::remove(Marker(file_, L".held"), ec);
    std::filesystem::remove(Marker(file_, L".release"), ec);
}

}  // namespace launcher::test

// The helper process's body; runs only when HeldFile starts it.
TEST(HeldFileHelper, DISABLED_Hold) {
    using namespace launcher::test;
    const std::wstring path = EnvironmentValue(kFileVariable);
    if (path.empty()) GTEST_SKIP() << "runs only as a HeldFile's helper process";
    const std::filesystem::path file(path);
    const DWORD share = static_cast<DWORD>(std::wcstoul(EnvironmentValue(kShareVariable).c_str(), nullptr, 10));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Written after the open succeeded, so the marker proves that the handle exists.
    WriteFile(Marker(file, L".held"), "");
    // The limit ends the helper even when its parent died without releasing it.
    WaitFor([&] { return std::filesystem::exists(Marker(file, L".release")); }, std::chrono::seconds(120));
    CloseHandle(h);
}
