// Times the support-bundle job on an installation folder: the whole bundle (the logs read
// and deflated, the report, the archive written and renamed) and the system report alone,
// best of several rounds each.
//
//   bench_support.exe <rounds> <installation folder> <output folder>
//   -> "bundle_seconds=<best> report_seconds=<best> archive_bytes=<n>"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/text.h"
#include "support/support_bundle.h"
#include "support/system_report.h"

namespace {

template <typename Work>
double BestSeconds(int rounds, Work work) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_support <rounds> <installation folder> <output folder>\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    launcher::SupportBundleRequest request;
    request.installRoot = launcher::PathFromUtf8(argv[2]);
    request.launcherVersion = "1.0.0";
    const std::filesystem::path out = launcher::PathFromUtf8(argv[3]);
    const std::filesystem::path logs = request.installRoot / L"engine" / L"launcher";

    launcher::SupportBundleResult result;
    const double bundle =
        BestSeconds(rounds, [&] { result = launcher::BuildSupportBundleWithDesktop(request, logs, out); });
    if (!result.error.empty()) {
        std::fprintf(stderr, "bundle failed: %s\n", result.error.c_str());
        return 1;
    }
    const double report = BestSeconds(rounds, [&] { launcher::BuildSystemReport(request); });
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(result.zipPath, ec);
    std::printf("bundle_seconds=%.6f report_seconds=%.6f archive_bytes=%llu\n", bundle, report,
                static_cast<unsigned long long>(bytes));
    std::printf("archive=%s\n", launcher::PathToUtf8Lossy(result.zipPath).c_str());
    return 0;
}
