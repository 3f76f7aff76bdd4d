// Whole update runs of the patch service, timed, for bench/update.sh to set against plain
// tools on the same content:
//
//   bench_update.exe fresh  <install> <manifest url> <public key>
//   bench_update.exe noop   <install> <manifest url> <public key> <rounds>
//   bench_update.exe repair <install> <manifest url> <public key>
//
// Each prints "seconds=<run>" and the run's final state; noop also prints the best time of
// a no-op run whose manifest comes from its 30-second cache ("cached=<seconds>") and of
// only listing every folder of the installation, sizes and times read from the listings
// ("liststat=<seconds>").
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/text.h"
#include "update/file_time.h"
#include "update/patch_service.h"

namespace {

namespace fs = std::filesystem;

launcher::PatchConfig ConfigFor(const fs::path& install, const char* url, const char* key) {
    launcher::PatchConfig config;
    config.dataRoot = install;
    config.stagingDir = install / L"engine" / L"launcher" / L"tmp";
    config.launcherExePath = install / L"launcher.exe";
    config.manifestUrl = url;
    config.publicKey = key;
    return config;
}

// One run to its final state; its wall time in seconds, or a negative value when the run
// did not end up to date.
double TimedRun(const fs::path& install, const char* url, const char* key, bool repair) {
    launcher::PatchService service(ConfigFor(install, url, key));
    const auto start = std::chrono::steady_clock::now();
    service.Start(repair);
    // The time of each stage, for a breakdown on standard error.
    launcher::PatchState stage = launcher::PatchState::Idle;
    auto stageStart = start;
    while (!service.idle.load()) {
        Sleep(1);
        const launcher::PatchState now = service.GetStatus().state;
        if (now == stage) continue;
        const auto at = std::chrono::steady_clock::now();
        std::fprintf(stderr, "stage %d: %.3f s\n", static_cast<int>(stage),
                     std::chrono::duration<double>(at - stageStart).count());
        stage = now;
        stageStart = at;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "stage %d: %.3f s\n", static_cast<int>(stage),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart).count());
    const launcher::PatchStatus status = service.GetStatus();
    std::printf("state=%d text=%s\n", static_cast<int>(status.state), status.text.c_str());
    return status.state == launcher::PatchState::UpToDate ? took.count() : -1.0;
}

// A run at the next start fetches the manifest afresh: the cached copy is made too old.
void AgeManifestCache(const fs::path& install) {
    const fs::path copy = install / L"cache" / L"manifest.json";
    HANDLE file = CreateFileW(copy.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::uint64_t old = launcher::CurrentFileTime() - 60 * launcher::kFileTimeUnitsPerSecond;
    FILETIME ft{static_cast<DWORD>(old & 0xFFFFFFFFu), static_cast<DWORD>(old >> 32)};
    SetFileTime(file, nullptr, nullptr, &ft);
    CloseHandle(file);
}

// What any check of the installation costs at least: every folder listed once, and each
// file's size and write time taken from the listing itself.
std::uint64_t ListTree(const std::wstring& folder, std::uint64_t& bytes) {
    std::uint64_t files = 0;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files += ListTree(folder + L"\\" + found.cFileName, bytes);
        } else {
            bytes += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            ++files;
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return files;
}

double ListAndStat(const fs::path& install, std::uint64_t& files) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    files = ListTree(install.native(), bytes);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_update fresh|noop|repair <install> <manifest url> <key> [rounds]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path install = launcher::PathFromUtf8(argv[2]);
    const char* url = argv[3];
    const char* key = argv[4];
    launcher::log::Open(install.parent_path() / launcher::PathFromUtf8("bench-" + mode + ".log"));
    if (mode == "fresh" || mode == "repair") {
        const double seconds = TimedRun(install, url, key, mode == "repair");
        std::printf("seconds=%.6f\n", seconds);
        return seconds < 0 ? 1 : 0;
    }
    if (mode == "noop") {
        const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
        double bestRun = 1e300;
        double bestCached = 1e300;
        double bestList = 1e300;
        std::uint64_t files = 0;
        for (int round = 0; round < rounds; ++round) {
            AgeManifestCache(install);
            const double run = TimedRun(install, url, key, false);
            // Right after: the manifest comes from its 30-second cache, as at a quick restart.
            const double cached = TimedRun(install, url, key, false);
            if (run < 0 || cached < 0) return 1;
            bestRun = std::min(bestRun, run);
            bestCached = std::min(bestCached, cached);
            bestList = std::min(bestList, ListAndStat(install, files));
        }
        std::printf("files=%llu\nseconds=%.6f\ncached=%.6f\nliststat=%.6f\n", static_cast<unsigned long long>(files),
                    bestRun, bestCached, bestList);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
