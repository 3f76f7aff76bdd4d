/*
 * Builds command lines for the Python publishing script and runs them on the host, so tests get
 * their keys, builds and signatures from the real tool. RunPublisher puts the interpreter and
 * script path in front of the arguments, and the other functions go through it. MakeKeyPair comes
 * first in a test, since Publish and SignFile pass on the path of its private key.
 */
#include "testkit/publisher.h"

#include <system_error>

namespace launcher::test {

HostRun RunPublisher(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/tools/publish/publish.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunHost(argv);
}

KeyPair MakeKeyPair(const std::filesystem::path& folder) {
    KeyPair key;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    key.privateKey = folder / L"publisher-key.pem";
    const HostRun run = RunPublisher({"keygen", "--private-key", UnixPath(key.privateKey)});
    // The first output line is taken as the public key, cut before its CR or LF. If keygen fails,
    // publicKey stays empty although privateKey still names a path.
    if (run.code == 0) key.publicKey = run.out.substr(0, run.out.find_first_of("\r\n"));
    return key;
}

HostRun Publish(const std::filesystem::path& content, const std::filesystem::path& out, const KeyPair& key,
                const PublishOptions& options) {
    std::vector<std::string> args = {"build",         "--content",        UnixPath(content),
                                     "--out",         UnixPath(out),      "--private-key",
                                     UnixPath(key.privateKey), "--object-base-url", options.objectBaseUrl,
                                     "--build",       options.build,      "--executable",
                                     options.executable};
    if (options.complete) args.push_back("--complete");
    // Each pattern gets a flag of its own, so two patterns add four arguments.
    for (const std::string& pattern : options.lz4) {
        args.push_back("--lz4");
        args.push_back(pattern);
    }
    return RunPublisher(args);
}

HostRun SignFile(const std::filesystem::path& file, const KeyPair& key) {
    return RunPublisher({"sign", "--private-key", UnixPath(key.privateKey), "--manifest", UnixPath(file)});
}

}  // namespace launcher::test
