// The apply stage on its own: the launcher's Installer against the least work any apply
// must do on the same files, under Wine; bench/apply.sh makes the objects and runs it.
//
//   bench_apply.exe floor|copy|take <folder> <list file>
//
// The list holds one "<digest> <size> <path>" line per file; the objects lie in
// <folder>\objects under the launcher's names for plain objects.
//   floor   each object's bytes read and written once into a new file at its place, four
//           threads, the files flushed 256 at a time: the cost of writing each byte once
//           plus one flush per file; then the same on one thread step by step (write,
//           flush, rename from a temporary name), to show where an apply's time goes
//   copy    Installer::Apply as journal recovery runs it (objects copied and checked)
//   take    Installer::Apply as an update run's apply runs it (verified objects moved)
// Prints "seconds=<run>" (floor: "floor=", "floor_write=", "floor_flush=", "floor_rename=").
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "update/atomic_write.h"
#include "update/cleanup.h"
#include "update/installer.h"
#include "update/hashing.h"
#include "update/manifest.h"
#include "update/object_store.h"
#include "update/worker_pool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 1u << 20;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<launcher::AssetDesc> ReadList(const fs::path& list) {
    std::vector<launcher::AssetDesc> assets;
    std::ifstream in(list);
    std::string digest;
    launcher::AssetDesc a;
    while (in >> digest >> a.size && in.get() == ' ' && std::getline(in, a.path)) {
        if (!launcher::ParseDigestHex(digest, a.blake3)) return {};
        a.compressedSize = a.size;
        a.pathHash = launcher::PathHash(a.path);
        assets.push_back(a);
    }
    return assets;
}

// The floor's steps on one thread.
struct FloorTimes {
    double write = 0;
    double flush = 0;
    double rename = 0;
};

// Each object read and written once at its place, on four threads; flushed 256 files at
// a time, also on four threads.
double Floor(const std::vector<launcher::AssetDesc>& assets, const fs::path& objects, const fs::path& root) {
    launcher::RemoveTreeNoFollow(root);
    launcher::WorkerPool pool(4);
    std::vector<std::vector<std::uint8_t>> blocks(pool.Size(), std::vector<std::uint8_t>(kBlock));
    std::mutex foldersMutex;
    const auto start = Clock::now();
    for (std::size_t first = 0; first < assets.size(); first += 256) {
        const std::size_t count = std::min<std::size_t>(256, assets.size() - first);
        std::vector<launcher::FileHandle> open(count);
        pool.ForEach(count, [&](std::size_t worker, std::size_t k) {
            const launcher::AssetDesc& a = assets[first + k];
            const fs::path target = root / launcher::PathFromUtf8(a.path);
            {
                std::lock_guard lock(foldersMutex);
                std::error_code ec;
                fs::create_directories(target.parent_path(), ec);
            }
            launcher::FileHandle in = launcher::FileHandle::OpenExisting(launcher::ObjectPath(objects, a), false);
            open[k] = launcher::FileHandle::CreateForWriting(target);
            std::vector<std::uint8_t>& block = blocks[worker];
            for (std::size_t got = 0; in.Read(block.data(), block.size(), got) && got > 0;)
                open[k].Write(block.data(), got);
        });
        pool.ForEach(count, [&](std::size_t, std::size_t k) {
            open[k].Flush();
            open[k].Close();
        });
    }
    return Since(start);
}

// The same on one thread, each step timed on its own.
FloorTimes FloorSteps(const std::vector<launcher::AssetDesc>& assets, const fs::path& objects, const fs::path& root) {
    launcher::RemoveTreeNoFollow(root);
    FloorTimes times;
    std::vector<std::uint8_t> block(kBlock);
    std::vector<fs::path> temps;
    for (std::size_t first = 0; first < assets.size(); first += 256) {
        const std::size_t count = std::min<std::size_t>(256, assets.size() - first);
        std::vector<launcher::FileHandle> open;
        auto at = Clock::now();
        for (std::size_t k = 0; k < count; ++k) {
            const launcher::AssetDesc& a = assets[first + k];
            const fs::path target = root / launcher::PathFromUtf8(a.path);
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            temps.push_back(launcher::TempPathFor(target));
            launcher::FileHandle in = launcher::FileHandle::OpenExisting(launcher::ObjectPath(objects, a), false);
            open.push_back(launcher::FileHandle::CreateForWriting(temps.back()));
            for (std::size_t got = 0; in.Read(block.data(), block.size(), got) && got > 0;)
                open.back().Write(block.data(), got);
        }
        times.write += Since(at);
        at = Clock::now();
        for (launcher::FileHandle& file : open) {
            file.Flush();
            file.Close();
        }
        times.flush += Since(at);
    }
    const auto renaming = Clock::now();
    for (std::size_t i = 0; i < temps.size(); ++i)
        launcher::MoveFileReplacing(temps[i], root / launcher::PathFromUtf8(assets[i].path));
    times.rename = Since(renaming);
    return times;
}

double TimedApply(const std::vector<launcher::AssetDesc>& assets, const fs::path& objects, const fs::path& root,
                  bool take) {
    launcher::RemoveTreeNoFollow(root);
    std::error_code ec;
    fs::create_directories(root, ec);
    const launcher::Installer installer(root, {});
    const auto start = Clock::now();
    const launcher::ApplyResult result = installer.Apply(assets, objects, {}, take);
    const double took = Since(start);
    if (result.code != launcher::ApplyError::Ok) {
        std::fprintf(stderr, "apply failed (%d) at %s\n", static_cast<int>(result.code), result.currentPath.c_str());
        return -1;
    }
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_apply floor|copy|take <folder> <list file>\n");
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path folder = launcher::PathFromUtf8(argv[2]);
    const std::vector<launcher::AssetDesc> assets = ReadList(launcher::PathFromUtf8(argv[3]));
    if (assets.empty()) {
        std::fprintf(stderr, "no files listed\n");
        return 1;
    }
    const fs::path objects = folder / L"objects";
    const fs::path root = folder / launcher::PathFromUtf8(mode);
    int status = 0;
    if (mode == "floor") {
        const double total = Floor(assets, objects, root);
        const FloorTimes steps = FloorSteps(assets, objects, root);
        std::printf("floor=%.6f\nfloor_write=%.6f\nfloor_flush=%.6f\nfloor_rename=%.6f\n", total, steps.write,
                    steps.flush, steps.rename);
    } else if (mode == "copy" || mode == "take") {
        const double seconds = TimedApply(assets, objects, root, mode == "take");
        std::printf("seconds=%.6f\n", seconds);
        status = seconds < 0 ? 1 : 0;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    launcher::RemoveTreeNoFollow(root);
    return status;
}
