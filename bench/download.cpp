// Fetches every object of a published manifest with the launcher's downloader (four
// workers, no rate limit), several rounds into a fresh object folder each, and prints the
// median round's time, so that a script can set it against another download tool. For
// comparison it also times, over the same objects on as many threads, the launcher's HTTP
// client alone (no verification, no progress) and the platform's HTTP stack called bare
// (64 KiB reads, nothing asked before a read, no helper thread): the ceiling for any client
// built on it.
//
//   bench_download.exe <manifest.json> <staging folder> <rounds> [workers] [ceiling]
//   -> "bytes=<n> objects=<n> seconds=<median> client_seconds=<median> ceiling_seconds=<median>"
// With "ceiling" only the bare platform stack is timed (the others print -1): the yardstick
// for a whole update run, whose own time the caller measures.
#include <windows.h>
#include <winhttp.h>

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

// The digest in hexadecimal and the path's extension: a name as long as the object
// store's. Under Wine creating a file in a large folder reads the whole folder, at a cost
// that grows with the length of the names in it.
std::wstring StoreName(const launcher::AssetDesc& asset) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name;
    for (const std::uint8_t byte : asset.blake3) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name + std::filesystem::path(launcher::PathFromUtf8(asset.path)).extension().native();
}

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

// Every object fetched into folder (under its store name) by fetch(url, file, buffer), on
// the given number of threads, each taking the next object with a 64 KiB buffer of its own;
// the seconds taken, or -1 when an object failed.
template <typename Fetch>
double TimeOnThreads(const launcher::Manifest& manifest, const std::filesystem::path& folder, int threads,
                     const Fetch& fetch) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    {
        std::vector<std::jthread> pool;
        for (int t = 0; t < std::max(1, threads); ++t) {
            pool.emplace_back([&] {
                std::vector<std::uint8_t> buffer(65536);
                for (std::size_t i = next++; i < manifest.assets.size(); i = next++) {
                    const launcher::AssetDesc& asset = manifest.assets[i];
                    if (!fetch(manifest.objectBaseUrl + "/" + asset.path, folder / StoreName(asset), buffer))
                        failed = true;
                }
            });
        }
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return failed ? -1 : took.count();
}

// The client alone: each thread takes the next object and streams it to a file.
double TimeBareClient(launcher::IHttpClient& client, const launcher::Manifest& manifest,
                      const std::filesystem::path& folder, int threads) {
    return TimeOnThreads(manifest, folder, threads,
                         [&](const std::string& url, const std::filesystem::path& file, std::vector<std::uint8_t>&) {
                             return client.DownloadToFile(url, file, {}, {}, 0, 0).ok;
                         });
}

// 200 or 206: anything else would be a quick error page counted as an object.
bool AnswersWithBody(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    return WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) &&
           (status == 200 || status == 206);
}

// One object through WinHTTP with nothing around it; the session is shared like the client's.
bool FetchBare(HINTERNET session, const std::string& url, const std::filesystem::path& file,
               std::vector<std::uint8_t>& buffer) {
    const std::wstring wide = launcher::Utf8ToWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    if (connection == nullptr) return false;
    bool ok = false;
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (request != nullptr && out != INVALID_HANDLE_VALUE &&
        WinHttpSendRequest(request, L"Accept-Encoding: identity\r\nRange: bytes=0-\r\n", static_cast<DWORD>(-1L),
                           WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) && AnswersWithBody(request)) {
        for (;;) {
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) break;
            if (read == 0) {
                ok = true;
                break;
            }
            DWORD written = 0;
            if (!WriteFile(out, buffer.data(), read, &written, nullptr) || written != read) break;
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (request != nullptr) WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    return ok;
}

double TimeBareWinHttp(const launcher::Manifest& manifest, const std::filesystem::path& folder, int threads) {
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return -1;
    DWORD connections = 16;
    WinHttpSetOption(session, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof(connections));
    const double seconds = TimeOnThreads(
        manifest, folder, threads,
        [session](const std::string& url, const std::filesystem::path& file, std::vector<std::uint8_t>& buffer) {
            return FetchBare(session, url, file, buffer);
        });
    WinHttpCloseHandle(session);
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    const bool ceilingOnly = argc > 5 && std::string(argv[5]) == "ceiling";
    std::uint64_t bytes = 0;
    for (const launcher::AssetDesc& asset : manifest.assets) bytes += asset.compressedSize;

    const auto client = launcher::CreateHttpClient();
    std::vector<double> ours;
    std::vector<double> alone;
    std::vector<double> ceiling;
    // Interleaved rounds, so that a busy moment of the machine weighs on all three alike.
    for (int round = 0; round < rounds; ++round) {
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        ours.push_back(ceilingOnly ? -1 : TimeDownloader(*client, manifest, staging, workers));
        std::filesystem::remove_all(staging, ec);
        alone.push_back(ceilingOnly ? -1 : TimeBareClient(*client, manifest, staging / L"client", workers));
        std::filesystem::remove_all(staging, ec);
        ceiling.push_back(TimeBareWinHttp(manifest, staging / L"ceiling", workers));
        if ((!ceilingOnly && (ours.back() < 0 || alone.back() < 0)) || ceiling.back() < 0) return 1;
    }
    std::filesystem::remove_all(staging);
    std::printf("bytes=%llu objects=%zu seconds=%.6f client_seconds=%.6f ceiling_seconds=%.6f\n",
                static_cast<unsigned long long>(bytes), manifest.assets.size(), Median(ours), Median(alone),
                Median(ceiling));
    return 0;
}
