/*
 * Runs an update in a child process, cuts it short and inspects what is left on disk. The parent
 * describes the run in four environment variables; the child reads them in RunUpdateUntilKilled,
 * turns the moment into hooks on the patch service and ends itself from inside one of them or from
 * a timer thread. RunUpdateUntilServerKilled instead kills the child's Wine server from the host.
 * Afterwards a test can play the next start with StartLauncherAgain or RecoverOnly and compare the
 * folder with the manifest through NotInstalled or TreeDifferences.
 */
#include "testkit/kill_run.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "core/detached_thread.h"
#include "core/log.h"
#include "core/self_install.h"
#include "core/self_update.h"
#include "core/text.h"
#include "update/apply_journal.h"
#include "update/atomic_write.h"
#include "update/hashing.h"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kRootVariable = L"LAUNCHER_TEST_KILL_ROOT";
constexpr const wchar_t* kUrlVariable = L"LAUNCHER_TEST_KILL_URL";
constexpr const wchar_t* kKeyVariable = L"LAUNCHER_TEST_KILL_KEY";
constexpr const wchar_t* kMomentVariable = L"LAUNCHER_TEST_KILL_AT";

// Beside the installation rather than in it, so TreeDifferences does not report the log as an
// unlisted file.
fs::path ChildLogPath(const fs::path& root) { return root.parent_path() / L"child.log"; }

// Every thread stops where it is, as when the process is killed from outside.
[[noreturn]] void EndNow() {
    // No destructors run and no buffers of the program are flushed, so the disk keeps the state of
    // this moment. The loop below keeps the noreturn promise.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(kKilledExitCode));
    for (;;) Sleep(1000);
}

// Sleeps most of the time and spins the rest, for a moment finer than the sleep's tick.
void WaitMicroseconds(std::int64_t us) {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const std::int64_t end = start.QuadPart + us * frequency.QuadPart / 1000000;
    // For 5000 us this sleeps 3 ms and spins the rest. Up to 3000 us it only spins, which also
    // keeps the sleep's argument above zero.
    if (us > 3000) Sleep(static_cast<DWORD>(us / 1000 - 2));
    for (LARGE_INTEGER now{}; QueryPerformanceCounter(&now), now.QuadPart < end;) {
    }
}

// Turns a moment's text into hooks. Text that matches no form, such as "none", leaves the hooks
// empty and the run goes to its end; a form whose number cannot be parsed throws.
PatchTestHooks HooksFor(const std::string& moment) {
    PatchTestHooks hooks;
    constexpr std::string_view kRenamed = "renamed:";
    constexpr std::string_view kProgress = "progress:";
    constexpr std::string_view kAfter = "after:";
    if (moment.starts_with(kRenamed)) {
        const std::string path = moment.substr(kRenamed.size());
        hooks.apply.renamed = [path](const AssetDesc& asset, bool) {
            if (asset.path == path) EndNow();
        };
    } else if (moment == "renamed-ahead") {
        hooks.apply.renamedAhead = [] { EndNow(); };
    } else if (moment.starts_with(kProgress)) {
        const auto n = static_cast<std::uint32_t>(std::stoul(moment.substr(kProgress.size())));
        hooks.afterApplyProgress = [n](std::uint32_t done, std::uint32_t) {
            if (done == n) EndNow();
        };
    } else if (moment.starts_with(kAfter)) {
        // In "after:3:250" the search starts behind the first colon and finds the second at index
        // 7, which gives n = 3 and us = 250.
        const std::size_t colon = moment.find(':', kAfter.size());
        const std::uint64_t n = std::stoull(moment.substr(kAfter.size(), colon - kAfter.size()));
        const std::int64_t us = std::stoll(moment.substr(colon + 1));
        // The lambda below is copied into two hooks; the shared pointer makes both copies advance
        // one counter.
        auto events = std::make_shared<std::atomic<std::uint64_t>>(0);
        const auto count = [n, us, events] {
            // fetch_add answers the old value, so adding 1 gives this event's number. Just one
            // event equals n, and the timer starts once.
            if (events->fetch_add(1) + 1 != n) return;
            // The wait has a thread of its own so that the apply moves on meanwhile. Waiting
            // inside the hook would hold the apply at the event whatever the delay.
            StartDetachedThread([us] {
                WaitMicroseconds(us);
                EndNow();
            });
        };
        hooks.apply.started = [count](std::size_t) { count(); };
        hooks.apply.renamed = [count](const AssetDesc&, bool) { count(); };
    }
    return hooks;
}

bool HoldsContent(const fs::path& file, const AssetDesc& asset) {
    // A file that cannot be hashed, a missing one included, counts as wrong content.
    Digest digest{};
    return HashFileBlake3(file, digest) && digest == asset.blake3;
}

bool Exists(const fs::path& path) {
    // The status of the link itself is asked for, so a link whose target is gone still counts as
    // present.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string Relative(const fs::path& file, const fs::path& root) {
    // Forward slashes make the result comparable with manifest paths: data\a.bin below the root
    // becomes "data/a.bin".
    return PathToUtf8Lossy(file.lexically_relative(root).generic_wstring());
}

}  // namespace

bool RunUpdateUntilKilled() {
    const std::wstring root = EnvironmentValue(kRootVariable);
    if (root.empty()) return false;
    log::Open(ChildLogPath(fs::path(root)));
    PatchService service(InstallationConfig(fs::path(root), WideToUtf8(EnvironmentValue(kUrlVariable)),
                                            WideToUtf8(EnvironmentValue(kKeyVariable))));
    service.SetTestHooks(HooksFor(WideToUtf8(EnvironmentValue(kMomentVariable))));
    // A repair run: the cached manifest of the installation's earlier run does not count.
    RunToEnd(service, true);
    log::Close();
    return true;
}

long RunUpdateInChild(const std::string& testName, const InstallFolder& install, const Release& release,
                      const std::string& moment) {
    SetEnvironmentVariableW(kRootVariable, install.root().c_str());
    SetEnvironmentVariableW(kUrlVariable, Utf8ToWide(release.ManifestUrl()).c_str());
    SetEnvironmentVariableW(kKeyVariable, Utf8ToWide(release.key().publicKey).c_str());
    SetEnvironmentVariableW(kMomentVariable, Utf8ToWide(moment).c_str());
    Process child = Process::Start(Quote(ThisProgram().native()) + L" --gtest_filter=" + Utf8ToWide(testName));
    // Cleared before the start is checked, so a failed start leaves nothing behind for later
    // children or for this process to read.
    for (const wchar_t* name : {kRootVariable, kUrlVariable, kKeyVariable, kMomentVariable})
        SetEnvironmentVariableW(name, nullptr);
    if (!child.started()) return -1;
    const long code = child.Wait(std::chrono::seconds(120));
    // A child still running would go on changing the installation while the test inspects it.
    if (code == -1) child.Kill();
    return code;
}

bool RunUpdateUntilServerKilled(const std::string& testName, const InstallFolder& install, const Release& release,
                                std::chrono::milliseconds delay, std::string& output) {
    // The script takes an exclusive lock on the prefix and keeps it at least until it ends.
    // ".ready" is written last in the set-up, so a set-up cut short is done again. The closing
    // "wineserver -w" lets the prefix come to rest before the next run takes its turn, and the
    // test's own exit code is saved before it.
    const std::string prefix = UnixPath(BuildDir()) + "/wineprefix-kill";
    // Set up as scripts/wine-run sets up the build's own prefix.
    const std::string script =
        "prefix=$0 exe=$1 filter=$2; shift 2\n"
        "exec 9>\"$prefix.lock\"; flock 9\n"
        "export WINEPREFIX=$prefix WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDLLOVERRIDES='mscoree,mshtml='\n"
        "unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY\n"
        "if [ ! -f \"$prefix/.ready\" ]; then\n"
        "  wineboot -i >/dev/null 2>&1 || true\n"
        "  wine reg add 'HKCU\\Software\\Wine\\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true\n"
        "  wineserver -w || true\n"
        "  touch \"$prefix/.ready\"\n"
        "fi\n"
        "env \"$@\" wine \"$exe\" --gtest_filter=\"$filter\"\n"
        "code=$?; wineserver -w; exit $code\n";
    // The first three values after the script become $0, $1 and $2; the rest reach the child
    // through env, so this process's own environment stays untouched.
    const std::vector<std::string> argv = {"/bin/bash",
                                           "-c",
                                           script,
                                           prefix,
                                           UnixPath(ThisProgram()),
                                           testName,
                                           WideToUtf8(kRootVariable) + "=" + PathToUtf8Lossy(install.root()),
                                           WideToUtf8(kUrlVariable) + "=" + release.ManifestUrl(),
                                           WideToUtf8(kKeyVariable) + "=" + release.key().publicKey,
                                           WideToUtf8(kMomentVariable) + "=none"};
    HostRun child;
    // RunHost returns only when the child has ended, so it runs on a thread while this one watches
    // for the journal.
    std::thread runner([&] { child = RunHost(argv, 600); });
    // A first use sets the prefix up, and another program's turn may come first.
    const bool applying = WaitFor([&] { return ApplyJournalExists(install.staging()); }, std::chrono::seconds(540));
    HostRun kill;
    if (applying) {
        // The journal shows that this run holds the prefix's turn: the server is its own.
        SleepMs(static_cast<unsigned>(delay.count()));
        // The same WINEPREFIX picks out the child's server; the one this program runs under is not
        // touched.
        kill = RunHost({"/usr/bin/env", "WINEPREFIX=" + prefix, "wineserver", "-k"});
    }
    // The thread writes child, so its output may be read only after the join. Without a journal no
    // kill is sent, and this waits for the script to end by itself.
    runner.join();
    output = child.out + child.err + kill.out + kill.err;
    return applying;
}

std::string ChildLog(const InstallFolder& install) { return ReadFile(ChildLogPath(install.root())); }

fs::path LauncherOf(const InstallFolder& install) { return install / L"launcher.exe"; }

void StartLauncherAgain(const InstallFolder& install) {
    const fs::path exe = LauncherOf(install);
    RemoveOldLauncherImage(exe);
    InstallStagedLauncher(exe, StagedLauncherPath(exe));
}

PatchStatus RecoverOnly(const InstallFolder& install) {
    PatchService service(InstallationConfig(install.root(), "refused:manifest", "00"));
    return RunToEnd(service);
}

std::vector<std::string> NotInstalled(const InstallFolder& install, const Manifest& manifest) {
    const fs::path staged = StagedLauncherPath(LauncherOf(install));
    std::vector<std::string> wrong;
    for (const AssetDesc& asset : manifest.assets) {
        fs::path file = install / PathFromUtf8(asset.path);
        // With a staged launcher present, both checks below look at the staged name instead of the
        // installed one.
        if (asset.path == "launcher.exe" && Exists(staged)) file = staged;
        if (!HoldsContent(file, asset)) wrong.push_back("not installed: " + asset.path);
        if (Exists(TempPathFor(file))) wrong.push_back("temporary file left: " + asset.path + ".tmp");
    }
    return wrong;
}

// Compares in both directions: first each listed asset against the disk, then each file on disk
// against the list. The path comparison is exact, letter case included.
std::vector<std::string> TreeDifferences(const InstallFolder& install, const Manifest& manifest) {
    std::vector<std::string> differences;
    std::set<std::string> listed;
    for (const AssetDesc& asset : manifest.assets) {
        listed.insert(asset.path);
        if (!HoldsContent(install / PathFromUtf8(asset.path), asset)) differences.push_back("wrong: " + asset.path);
    }
    std::error_code ec;
    const fs::path caches = install / L"cache";
    for (fs::recursive_directory_iterator it(install.root(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path() == caches) {
            // Keeps the walk out of the folder's contents; the loop's increment then moves on to
            // the next sibling.
            it.disable_recursion_pending();
            continue;
        }
        // Folders are passed over, so an empty one is no difference. That is why the staging
        // folder gets its own check after the walk.
        if (it->is_directory()) continue;
        const std::string relative = Relative(it->path(), install.root());
        if (!listed.contains(relative)) differences.push_back("not in the manifest: " + relative);
    }
    if (Exists(install.staging())) differences.push_back("staging folder left");
    return differences;
}

void CopyInstallation(const InstallFolder& from, const InstallFolder& to) {
    const fs::path caches = from / L"cache";
    for (fs::recursive_directory_iterator it(from.root()), end; it != end; ++it) {
        if (it->path() == caches) {
            it.disable_recursion_pending();
            continue;
        }
        // The walk names a folder before its contents, so the target folder exists by the time its
        // files are copied. Files that only the target has stay there.
        const fs::path copy = to / it->path().lexically_relative(from.root());
        if (it->is_directory()) {
            fs::create_directories(copy);
        } else {
            fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing);
        }
    }
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace launcher::test
