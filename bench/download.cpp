// Fetches every object of a published manifest with the launcher's downloader (four
// workers, no rate limit), several rounds into a fresh object folder each, and prints the
// best round's time, so that a script can set it against another download tool.
//
//   bench_download.exe <manifest.json> <staging folder> <rounds> [workers]
//   -> "bytes=<n> objects=<n> seconds=<best round>"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/text.h"
#include "update/downloader.h"
#include "update/http_client.h"
#include "update/manifest.h"

namespace {

bool LoadManifest(const std::filesystem::path& file, launcher::Manifest& manifest) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (launcher::ParseManifest(manifest, bytes, error)) return true;
    std::fprintf(stderr, "manifest: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_download <manifest.json> <staging folder> <rounds> [workers]\n");
        return 2;
    }
    launcher::Manifest manifest;
    if (!LoadManifest(launcher::PathFromUtf8(argv[1]), manifest)) return 1;
    const std::filesystem::path staging = launcher::PathFromUtf8(argv[2]);
    const int rounds = std::max(1, std::atoi(argv[3]));
    const int workers = argc > 4 ? std::atoi(argv[4]) : 4;
    std::uint64_t bytes = 0;
    for (const launcher::AssetDesc& asset : manifest.assets) bytes += asset.compressedSize;

    const auto client = launcher::CreateHttpClient();
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        launcher::Downloader downloader(client.get(), manifest.objectBaseUrl, staging, workers, 0);
        const auto start = std::chrono::steady_clock::now();
        const launcher::DownloadResult result = downloader.DownloadAll(manifest.assets, {}, {});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!result.ok) {
            std::fprintf(stderr, "round %d: %u object(s) failed\n", round, result.failed);
            return 1;
        }
        best = std::min(best, took.count());
    }
    std::printf("bytes=%llu objects=%zu seconds=%.6f\n", static_cast<unsigned long long>(bytes),
                manifest.assets.size(), best);
    return 0;
}
