// Hashes the files named on the command line with the launcher's file hasher, several
// rounds, and prints the best round's time, so that a script can set it against b3sum.
//
//   bench_hash.exe <rounds> <file>...
//   -> "bytes=<n> seconds=<best round>" and one "<hex>  <file>" line per file
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "update/hashing.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_hash <rounds> <file>...\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    std::vector<std::filesystem::path> files;
    std::uintmax_t bytes = 0;
    for (int i = 2; i < argc; ++i) {
        files.push_back(launcher::PathFromUtf8(argv[i]));
        std::error_code ec;
        bytes += std::filesystem::file_size(files.back(), ec);
    }
    std::vector<launcher::Digest> digests(files.size());
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!launcher::HashFileBlake3(files[i], digests[i])) {
                std::fprintf(stderr, "cannot hash %s\n", argv[i + 2]);
                return 1;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("bytes=%llu seconds=%.6f\n", static_cast<unsigned long long>(bytes), best);
    for (std::size_t i = 0; i < files.size(); ++i)
        std::printf("%s  %s\n", launcher::DigestToHex(digests[i]).c_str(), argv[i + 2]);
    return 0;
}
