#pragma once

// The publisher's tool (tools/publish/publish.py), run on the host, for tests that need
// signed manifests and content objects made the way a publisher makes them.
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace launcher::test {

struct KeyPair {
    std::filesystem::path privateKey;  // PEM file in the test's scratch folder
    std::string publicKey;             // 128 hexadecimal digits, X || Y
};

struct PublishOptions {
    std::string objectBaseUrl = "http://127.0.0.1/objects";
    std::string build = "test build";
    std::string executable;
    bool complete = false;
    std::vector<std::string> lz4;  // path patterns stored as LZ4 blocks
};

// Runs publish.py with the arguments through the host agent.
HostRun RunPublisher(const std::vector<std::string>& arguments);

// A fresh key pair in the folder (made at test time; never kept).
KeyPair MakeKeyPair(const std::filesystem::path& folder);

// Builds manifest.json, its ".sig" and objects/<path> below out from the content folder.
HostRun Publish(const std::filesystem::path& content, const std::filesystem::path& out, const KeyPair& key,
                const PublishOptions& options = {});

// Writes the detached signature of a file to the file's name + ".sig".
HostRun SignFile(const std::filesystem::path& file, const KeyPair& key);

}  // namespace launcher::test
