// The apply stage on its own: the launcher's Installer against the least work any apply
// must do on the same files, all under Wine, with warm file caches.
//
//   bench_apply.exe <folder> <small files> <large files> <large MiB> <rounds>
//
// Content objects are made in <folder>\objects (the tree of bench/update.sh: small files
// of 512 to 8192 bytes, 20 to a folder, and a few large packs). Then, each round:
//   floor   each object's bytes read and written once into a new file at its place, the
//           files flushed a batch at a time: the cost of writing each byte once plus one
//           flush per file; also timed step by step (write, flush, rename of a temporary
//           name), to show where an apply's time goes;
//   copy    Installer::Apply as journal recovery runs it (objects copied and checked);
//   take    Installer::Apply as the update run's apply runs it (verified objects moved
//           into place), the objects made afresh before it.
// Prints one "<mode>=<seconds>" line per measurement (best round).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <blake3.h>

#include "core/text.h"
#include "update/atomic_write.h"
#include "update/cleanup.h"
#include "update/installer.h"
#include "update/object_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 1u << 20;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Deterministic incompressible bytes: the content of one file, block by block.
struct Noise {
    std::uint64_t state;
    explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    void Fill(std::uint8_t* out, std::size_t size) {
        for (std::size_t i = 0; i < size; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<std::uint8_t>(state >> (8 * k));
        }
    }
};

struct Release {
    std::vector<launcher::AssetDesc> assets;
    std::vector<std::uint64_t> seeds;
};

Release Describe(std::size_t small, std::size_t large, std::uint64_t largeMib) {
    Release release;
    for (std::size_t i = 0; i < small; ++i) {
        char path[96];
        std::snprintf(path, sizeof(path), "data/set%02zu/group%02zu/item%05zu.bin", i % 50, (i / 50) % 20, i);
        launcher::AssetDesc a;
        a.path = path;
        a.size = 512 + (i * 7919) % 7681;
        release.assets.push_back(a);
        release.seeds.push_back(i + 1);
    }
    for (std::size_t i = 0; i < large; ++i) {
        launcher::AssetDesc a;
        a.path = "assets/base/large" + std::to_string(i + 1) + ".pak";
        a.size = largeMib << 20;
        release.assets.push_back(a);
        release.seeds.push_back(1000000 + i);
    }
    for (launcher::AssetDesc& a : release.assets) a.compressedSize = a.size;
    return release;
}

// Writes every object; the digests are filled in on the first call.
bool MakeObjects(Release& release, const fs::path& objects) {
    std::error_code ec;
    fs::create_directories(objects, ec);
    std::vector<std::uint8_t> block(kBlock);
    for (std::size_t i = 0; i < release.assets.size(); ++i) {
        launcher::AssetDesc& a = release.assets[i];
        Noise noise(release.seeds[i]);
        blake3_hasher hasher;
        blake3_hasher_init(&hasher);
        const fs::path temp = objects / L"making.tmp";
        launcher::FileHandle out = launcher::FileHandle::CreateForWriting(temp);
        if (!out.IsOpen()) return false;
        for (std::uint64_t done = 0; done < a.size;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, a.size - done));
            noise.Fill(block.data(), n);
            blake3_hasher_update(&hasher, block.data(), n);
            if (!out.Write(block.data(), n)) return false;
            done += n;
        }
        out.Close();
        blake3_hasher_finalize(&hasher, a.blake3.data(), a.blake3.size());
        if (launcher::MoveFileReplacing(temp, launcher::ObjectPath(objects, a)) != 0) return false;
    }
    return true;
}

struct FloorTimes {
    double total = 0;  // write and flush, as an apply without temporary names would
    double write = 0;  // of the step-by-step pass
    double flush = 0;
    double rename = 0;
};

// Each object read and written once at its place, flushed 256 files at a time.
FloorTimes Floor(const Release& release, const fs::path& objects, const fs::path& root) {
    FloorTimes times;
    std::vector<std::uint8_t> block(kBlock);
    for (int pass = 0; pass < 2; ++pass) {
        const bool stepwise = pass == 1;
        launcher::RemoveTreeNoFollow(root);
        std::vector<launcher::FileHandle> open;
        std::vector<fs::path> temps;
        const auto start = Clock::now();
        double flushed = 0;
        const auto flushAll = [&] {
            const auto at = Clock::now();
            for (launcher::FileHandle& file : open) {
                file.Flush();
                file.Close();
            }
            open.clear();
            flushed += Since(at);
        };
        for (const launcher::AssetDesc& a : release.assets) {
            const fs::path target = root / launcher::PathFromUtf8(a.path);
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            const fs::path written = stepwise ? launcher::TempPathFor(target) : target;
            launcher::FileHandle in = launcher::FileHandle::OpenExisting(launcher::ObjectPath(objects, a), false);
            launcher::FileHandle out = launcher::FileHandle::CreateForWriting(written);
            for (std::size_t got = 0; in.Read(block.data(), block.size(), got) && got > 0;) out.Write(block.data(), got);
            open.push_back(std::move(out));
            if (stepwise) temps.push_back(written);
            if (open.size() == 256) flushAll();
        }
        flushAll();
        if (!stepwise) {
            times.total = Since(start);
            continue;
        }
        times.flush = flushed;
        times.write = Since(start) - flushed;
        const auto renaming = Clock::now();
        for (std::size_t i = 0; i < temps.size(); ++i)
            launcher::MoveFileReplacing(temps[i], root / launcher::PathFromUtf8(release.assets[i].path));
        times.rename = Since(renaming);
    }
    return times;
}

double TimedApply(const Release& release, const fs::path& objects, const fs::path& root, bool take) {
    launcher::RemoveTreeNoFollow(root);
    std::error_code ec;
    fs::create_directories(root, ec);
    const launcher::Installer installer(root, {});
    const auto start = Clock::now();
    const launcher::ApplyResult result = installer.Apply(release.assets, objects, {}, take);
    const double took = Since(start);
    if (result.code != launcher::ApplyError::Ok) {
        std::fprintf(stderr, "apply failed (%d) at %s\n", static_cast<int>(result.code), result.currentPath.c_str());
        return -1;
    }
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_apply <folder> <small files> <large files> <large MiB> <rounds>\n");
        return 2;
    }
    const fs::path folder = launcher::PathFromUtf8(argv[1]);
    const int rounds = std::max(1, std::atoi(argv[5]));
    Release release = Describe(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                               std::strtoull(argv[4], nullptr, 10));
    const fs::path objects = folder / L"objects";
    launcher::RemoveTreeNoFollow(objects);
    if (!MakeObjects(release, objects)) {
        std::fprintf(stderr, "cannot make the objects\n");
        return 1;
    }
    FloorTimes best{1e300, 1e300, 1e300, 1e300};
    double copy = 1e300;
    double take = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const FloorTimes floor = Floor(release, objects, folder / L"floor");
        best.total = std::min(best.total, floor.total);
        best.write = std::min(best.write, floor.write);
        best.flush = std::min(best.flush, floor.flush);
        best.rename = std::min(best.rename, floor.rename);
        copy = std::min(copy, TimedApply(release, objects, folder / L"copy", false));
        take = std::min(take, TimedApply(release, objects, folder / L"take", true));
        if (!MakeObjects(release, objects)) return 1;  // the taken ones are gone
    }
    std::printf("files=%zu\nfloor=%.6f\nfloor_write=%.6f\nfloor_flush=%.6f\nfloor_rename=%.6f\ncopy=%.6f\ntake=%.6f\n",
                release.assets.size(), best.total, best.write, best.flush, best.rename, copy, take);
    for (const wchar_t* done : {L"floor", L"copy", L"take", L"objects"}) launcher::RemoveTreeNoFollow(folder / done);
    return copy < 0 || take < 0 ? 1 : 0;
}
