#pragma once

// An installation folder, a published release served on 127.0.0.1 and a patch service run
// against them, for the tests of the whole update run.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/publisher.h"
#include "testkit/servers.h"
#include "testkit/testkit.h"
#include "update/manifest.h"
#include "update/patch_service.h"

namespace launcher::test {

// Files of a release: relative path ('/'-separated) -> content.
using ReleaseFiles = std::map<std::string, std::string>;

// A publisher's folder served by nginx: each Publish replaces the release it serves.
class Release {
public:
    Release();
    bool started() const { return nginx_ && nginx_->started(); }

    // Publishes the files and answers the parsed manifest (empty when the publisher failed).
    // Objects are addressed on this server unless another object base is given.
    Manifest Publish(const ReleaseFiles& files, PublishOptions options = {}, const std::string& objectBase = {});

    std::string ManifestUrl() const { return nginx_->Url("/manifest.json"); }
    const KeyPair& key() const { return key_; }
    std::filesystem::path ServedFolder() const { return served_; }
    std::filesystem::path ContentFolder() const { return content_; }
    std::string ObjectBase() const { return nginx_->Url("/objects"); }
    std::string PublishError() const { return lastError_; }

private:
    ScratchDir dir_{"release"};
    std::filesystem::path content_;
    std::filesystem::path served_;
    KeyPair key_;
    std::unique_ptr<NginxServer> nginx_;
    std::string lastError_;
};

// Pseudo-random bytes (incompressible) and a compressible text of the given size.
std::string NoiseBytes(std::size_t size, unsigned seed);
std::string TextBytes(std::size_t size, unsigned seed);

// The sample game client's executable of this build.
std::filesystem::path SampleGameExe();

// Opens the file with no sharing at all, so that nothing else can read it while held.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const std::filesystem::path& file);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    bool held() const;

private:
    void* handle_;
};

// The manifest document a release wrote, parsed.
Manifest ReadPublishedManifest(const std::filesystem::path& manifestFile);

// The patch configuration of an installation folder: its staging folder below it, its
// "launcher.exe" as the running launcher.
PatchConfig InstallationConfig(const std::filesystem::path& root, const std::string& manifestUrl,
                               const std::string& publicKey);

// An installation folder with its launcher log open (the patch service logs into it).
class InstallFolder {
public:
    explicit InstallFolder(std::string_view name = "install");
    ~InstallFolder();
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path staging() const { return root_ / L"engine" / L"launcher" / L"tmp"; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return root_ / p; }
    // The log so far (flushed line by line).
    std::string Log() const;

    PatchConfig Config(const std::string& manifestUrl, const std::string& publicKey) const;

private:
    ScratchDir dir_;
    std::filesystem::path root_;
    std::filesystem::path log_;
};

// Starts a run and waits for its final state (idle again); the status at the end.
PatchStatus RunToEnd(PatchService& service, bool repair = false,
                     std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Every manifest file is present below the folder with the manifest's digest; the paths
// that are not, for a failure message.
std::vector<std::string> FilesNotMatching(const std::filesystem::path& root, const Manifest& manifest);

// How often a line occurs in a text.
int Occurrences(const std::string& text, const std::string& line);

// Size and last write time of a file, to put back after changing its content.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t time = 0;
};
FileStamp StampOf(const std::filesystem::path& file);
bool SetTime(const std::filesystem::path& file, std::uint64_t time);

}  // namespace launcher::test
