// Hashes the files named on the command line with the launcher's file hasher, several
// rounds, and prints the best round's time, so that a script can set it against b3sum;
// also what reading the same files costs under Wine at all (the ceiling of any hashing
// here), on one thread and on the scan's thread count.
//
//   bench_hash.exe <rounds> <threads> <file>... | @<list file>   (a list file: one UTF-8 path a line)
//   -> "bytes=<n> seconds=<best round>", then "<name>=<seconds>" lines:
//        open      opening and closing every file, <threads> at a time
//        read1     reading every file in 1 MiB blocks, one thread
//        read      the same, <threads> at a time (one file per thread)
//        map       the same through mapped views, every page touched
//        scan      HashFileBlake3 by full path, <threads> at a time
//        folders   the scan's hashing: files opened by name in their open folder, each
//                  thread taking one folder's files at a time, <threads> at a time
//      and one "<hex>  <file>" line per file (of the one-thread round)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "update/atomic_write.h"
#include "update/hashing.h"
#include "update/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> FileNames(int argc, char** argv, int first) {
    std::vector<std::string> names;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.starts_with("@")) {
            names.push_back(arg);
            continue;
        }
        std::ifstream list(launcher::PathFromUtf8(arg.substr(1)));
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) names.push_back(line);
    }
    return names;
}

// The best of the rounds, in seconds.
double Best(int rounds, const std::function<void()>& run) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::atomic<std::uint64_t> sink{0};

void ReadWhole(const std::filesystem::path& file, std::vector<std::uint8_t>& block) {
    launcher::FileHandle in = launcher::FileHandle::OpenExisting(file, false);
    std::uint64_t sum = 0;
    for (std::size_t got = 0; in.Read(block.data(), block.size(), got) && got > 0;) sum += block[got - 1];
    sink += sum;
}

void TouchMapped(const std::filesystem::path& file) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    GetFileSizeEx(handle, &size);
    if (size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            const auto* view = static_cast<const std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
            std::uint64_t sum = 0;
            if (view != nullptr) {
                for (std::int64_t at = 0; at < size.QuadPart; at += 4096) sum += view[at];
                UnmapViewOfFile(view);
            }
            sink += sum;
            CloseHandle(mapping);
        }
    }
    CloseHandle(handle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_hash <rounds> <threads> <file>... | @<list file>\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    const std::size_t threads = static_cast<std::size_t>(std::max(1, std::atoi(argv[2])));
    const std::vector<std::string> names = FileNames(argc, argv, 3);
    std::vector<std::filesystem::path> files;
    std::uintmax_t bytes = 0;
    for (const std::string& name : names) {
        files.push_back(launcher::PathFromUtf8(name));
        std::error_code ec;
        bytes += std::filesystem::file_size(files.back(), ec);
    }
    std::vector<launcher::Digest> digests(files.size());
    bool failed = false;
    const double one = Best(rounds, [&] {
        for (std::size_t i = 0; i < files.size(); ++i) failed |= !launcher::HashFileBlake3(files[i], digests[i]);
    });
    if (failed) {
        std::fprintf(stderr, "cannot hash every file\n");
        return 1;
    }
    launcher::WorkerPool pool(threads);
    std::vector<std::vector<std::uint8_t>> blocks(pool.Size(), std::vector<std::uint8_t>(1u << 20));
    const auto each = [&](const std::function<void(std::size_t, std::size_t)>& task) {
        return Best(rounds, [&] { pool.ForEach(files.size(), task); });
    };
    const double open = each([&](std::size_t, std::size_t i) {
        launcher::FileHandle in = launcher::FileHandle::OpenExisting(files[i], false);
    });
    const double read1 = Best(rounds, [&] {
        for (const std::filesystem::path& file : files) ReadWhole(file, blocks[0]);
    });
    const double read = each([&](std::size_t worker, std::size_t i) { ReadWhole(files[i], blocks[worker]); });
    const double map = each([&](std::size_t, std::size_t i) { TouchMapped(files[i]); });
    std::vector<launcher::Digest> scanned(files.size());
    const double scan = each([&](std::size_t, std::size_t i) { launcher::HashFileBlake3(files[i], scanned[i]); });
    // Runs of files of one folder, as the scan hashes them.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (runs.empty() || files[i].parent_path() != files[runs.back().first].parent_path() ||
            i - runs.back().first >= 32)
            runs.emplace_back(i, i);
        runs.back().second = i + 1;
    }
    std::vector<launcher::Digest> byFolder(files.size());
    const double folders = Best(rounds, [&] {
        pool.ForEach(runs.size(), [&](std::size_t, std::size_t r) {
            const launcher::HashFolder folder(files[runs[r].first].parent_path());
            for (std::size_t i = runs[r].first; i < runs[r].second; ++i)
                launcher::HashFileBlake3(folder, files[i].filename().native(), byFolder[i]);
        });
    });
    if (scanned != digests || byFolder != digests) {
        std::fprintf(stderr, "the scan's digests differ\n");
        return 1;
    }
    std::printf("bytes=%llu seconds=%.6f\n", static_cast<unsigned long long>(bytes), one);
    std::printf("files=%zu\nopen=%.6f\nread1=%.6f\nread=%.6f\nmap=%.6f\nscan=%.6f\nfolders=%.6f\n", files.size(), open,
                read1, read, map, scan, folders);
    for (std::size_t i = 0; i < files.size(); ++i)
        std::printf("%s  %s\n", launcher::DigestToHex(digests[i]).c_str(), names[i].c_str());
    return 0;
}
