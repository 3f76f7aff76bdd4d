// Fetches every object of a published manifest with the launcher's downloader (four
// workers, no rate limit), several rounds into a fresh object folder each, and prints the
// best round's time, so that a script can set it against another download tool. For
// comparison it also times the bare HTTP client on as many threads over the same objects
// (no verification, no progress), which shows what the downloader itself adds.
//
//   bench_download.exe <manifest.json> <staging folder> <rounds> [workers]
//   -> "bytes=<n> objects=<n> seconds=<best round> client_seconds=<best round>"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

using Clock = std::chrono::steady_clock;

double TimeDownloader(launcher::IHttpClient& client, const launcher::Manifest& manifest,
                      const std::filesystem::path& staging, int workers) {
    launcher::Downloader downloader(&client, manifest.objectBaseUrl, staging, workers, 0);
    const auto start = Clock::now();
    const launcher::DownloadResult result = downloader.DownloadAll(manifest.assets, {}, {});
    const std::chrono::duration<double> took = Clock::now() - start;
    if (result.ok) return took.count();
    std::fprintf(stderr, "downloader: %u object(s) failed\n", result.failed);
    return -1;
}

// The client alone: each thread takes the next object and streams it to a file.
double TimeBareClient(launcher::IHttpClient& client, const launcher::Manifest& manifest,
                      const std::filesystem::path& folder, int threads) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    {
        std::vector<std::jthread> pool;
        for (int t = 0; t < std::max(1, threads); ++t) {
            pool.emplace_back([&] {
                for (std::size_t i = next++; i < manifest.assets.size(); i = next++) {
                    const launcher::AssetDesc& asset = manifest.assets[i];
                    const std::string url = manifest.objectBaseUrl + "/" + asset.path;
                    const auto file = folder / std::to_wstring(i);
                    if (!client.DownloadToFile(url, file, {}, {}, 0, 0).ok) failed = true;
                }
            });
        }
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return failed ? -1 : took.count();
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
    double bestClient = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        const double ours = TimeDownloader(*client, manifest, staging, workers);
        std::filesystem::remove_all(staging, ec);
        const double bare = TimeBareClient(*client, manifest, staging / L"bare", workers);
        if (ours < 0 || bare < 0) return 1;
        best = std::min(best, ours);
        bestClient = std::min(bestClient, bare);
    }
    std::filesystem::remove_all(staging);
    std::printf("bytes=%llu objects=%zu seconds=%.6f client_seconds=%.6f\n", static_cast<unsigned long long>(bytes),
                manifest.assets.size(), best, bestClient);
    return 0;
}
