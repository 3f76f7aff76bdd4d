/*
 * Builds both ends of an update in scratch folders and runs a patch service between them.
 * Release::Publish writes the content folder, runs the publisher with the served folder as its
 * output and reads the manifest back from there. InstallFolder supplies the installation folder,
 * the configuration that points at it and the log. RunToEnd then drives a service, and the
 * remaining helpers disturb or measure files on disk. The log is opened and closed without a
 * handle, so it is state shared with the code that logs.
 */
#include "testkit/update_fixture.h"

#include <windows.h>

#include "core/log.h"
#include "core/text.h"
#include "update/file_time.h"
#include "update/hashing.h"

namespace launcher::test {

namespace fs = std::filesystem;

// dir_ is declared before content_ and served_, so it exists when their paths are built from it.
// The served folder must exist before nginx is pointed at it, and the key stays beside that
// folder, not inside it.
Release::Release() : content_(dir_ / L"content"), served_(dir_ / L"served") {
    fs::create_directories(served_);
    key_ = MakeKeyPair(dir_ / L"key");
    nginx_ = std::make_unique<NginxServer>(served_);
}

Manifest Release::Publish(const ReleaseFiles& files, PublishOptions options, const std::string& objectBase) {
    std::error_code ec;
    // Both folders are emptied first, so a file left out of the new release does not linger from
    // the one before.
    fs::remove_all(content_, ec);
    fs::remove_all(served_ / L"objects", ec);
    for (const auto& [path, bytes] : files) {
        const fs::path file = content_ / PathFromUtf8(path);
        fs::create_directories(file.parent_path());
        WriteFile(file, bytes);
    }
    // Replaces whatever objectBaseUrl the caller put in the options; only the third argument can
    // redirect objects elsewhere.
    options.objectBaseUrl = objectBase.empty() ? ObjectBase() : objectBase;
    const HostRun run = launcher::test::Publish(content_, served_, key_, options);
    lastError_ = run.code == 0 ? std::string() : run.out + run.err;
    // Returns before reading, since manifest.json of an earlier release may still be in the served
    // folder.
    if (run.code != 0) return {};
    return ReadPublishedManifest(served_ / L"manifest.json");
}

std::string NoiseBytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    // The seed alters only the low 32 bits, so the state starts non-zero; a zero state would
    // produce zeros forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ seed;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state & 0xFF);
    }
    return out;
}

std::string TextBytes(std::size_t size, unsigned seed) {
    const std::string line = "line of sample game content " + std::to_string(seed) + "\n";
    std::string out;
    // The loop overshoots by less than one line before the cut, so this reservation suffices.
    out.reserve(size + line.size());
    while (out.size() < size) out += line;
    out.resize(size);
    return out;
}

fs::path SampleGameExe() { return BuildDir() / L"sample" / L"Game.exe"; }

ExclusiveHold::ExclusiveHold(const fs::path& file)
    : handle_(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

ExclusiveHold::~ExclusiveHold() {
    if (held()) CloseHandle(handle_);
}

bool ExclusiveHold::held() const { return handle_ != INVALID_HANDLE_VALUE; }

Manifest ReadPublishedManifest(const fs::path& manifestFile) {
    const std::string text = ReadFile(manifestFile);
    Manifest manifest;
    std::string error;
    if (!ParseManifest(manifest, std::vector<std::uint8_t>(text.begin(), text.end()), error)) return {};
    return manifest;
}

InstallFolder::InstallFolder(std::string_view name) : dir_(name), root_(dir_ / L"Game"), log_(dir_ / L"launcher.log") {
    fs::create_directories(root_);
    log::Open(log_);
}

// The body runs before members are destroyed, so the log is closed before dir_ goes.
InstallFolder::~InstallFolder() { log::Close(); }

std::string InstallFolder::Log() const { return ReadFile(log_); }

PatchConfig InstallationConfig(const fs::path& root, const std::string& manifestUrl, const std::string& publicKey) {
    PatchConfig config;
    config.dataRoot = root;
    // Must stay the same path as InstallFolder::staging().
    config.stagingDir = root / L"engine" / L"launcher" / L"tmp";
    config.launcherExePath = root / L"launcher.exe";
    config.manifestUrl = manifestUrl;
    config.publicKey = publicKey;
    return config;
}

PatchConfig InstallFolder::Config(const std::string& manifestUrl, const std::string& publicKey) const {
    return InstallationConfig(root_, manifestUrl, publicKey);
}

PatchStatus RunToEnd(PatchService& service, bool repair, std::chrono::milliseconds timeout) {
    service.Start(repair);
    // The wait's result is not used: after a timeout the status returned is that of an unfinished
    // run.
    WaitFor([&] { return service.idle.load(); }, timeout);
    return service.GetStatus();
}

std::vector<std::string> FilesNotMatching(const fs::path& root, const Manifest& manifest) {
    std::vector<std::string> wrong;
    for (const AssetDesc& asset : manifest.assets) {
        Digest digest{};
        // A file that cannot be hashed counts as wrong; files that the manifest does not list go
        // unnoticed.
        if (!HashFileBlake3(root / PathFromUtf8(asset.path), digest) || digest != asset.blake3)
            wrong.push_back(asset.path);
    }
    return wrong;
}

int Occurrences(const std::string& text, const std::string& line) {
    int count = 0;
    // Matches do not overlap: "aa" occurs once in "aaa", as the search resumes at index 2. The
    // line must not be empty, or the search would not advance.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
}

FileStamp StampOf(const fs::path& file) {
    FileStamp stamp;
    std::error_code ec;
    stamp.size = fs::file_size(file, ec);
    ReadLastWriteTime(file, stamp.time);
    return stamp;
}

bool SetTime(const fs::path& file, std::uint64_t time) {
    HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME ft;
    // FILETIME holds the 64-bit time in two halves: 0x100000005 gives low 5 and high 1.
    ft.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(time >> 32);
    const bool ok = SetFileTime(handle, nullptr, nullptr, &ft) != FALSE;
    CloseHandle(handle);
    return ok;
}

}  // namespace launcher::test
