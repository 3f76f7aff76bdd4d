/*
 * Runs the publisher as a program of its own and holds its results against the launcher's code for
 * manifests, signatures, objects and addresses, so that the two cannot drift apart. The tests that
 * build releases do so in a scratch folder with a fresh key pair, then check the exit code, the
 * error text and the output folder. Files whose names Windows cannot create are made and removed
 * by host commands through Unix paths. The address test needs no files and compares only the text
 * that the publisher prints.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/text.h"
#include "testkit/publisher.h"
#include "testkit/testkit.h"
#include "update/hashing.h"
#include "update/manifest.h"
#include "update/object_store.h"
#include "update/signature.h"
#include "update/url.h"

using namespace launcher;
using namespace launcher::test;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each piece carries the length so far modulo 97, so the text varies a little yet compresses well:
// "terrain tile 0; " is 16 characters long, so "terrain tile 16; " follows, then "terrain tile 33;
// ". The last piece is cut to reach the exact size.
std::string Compressible(std::size_t size) {
    std::string s;
    while (s.size() < size) s += "terrain tile " + std::to_string(s.size() % 97) + "; ";
    s.resize(size);
    return s;
}

std::string Noise(std::size_t size) {
    std::string s(size, '\0');
    // The start value is fixed and must not be zero, which the shifts and XORs would never leave.
    // Every call yields the same sequence, so a shorter result is a prefix of a longer one.
    std::uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

}  // namespace

TEST(Publisher, BuildsASignedManifestWithObjectsByPath) {
    ScratchDir dir("publish");
    // The keys are the UTF-8 paths expected back in the manifest, byte for byte. Besides ordinary
    // files they cover a name outside ASCII, upper-case letters and a file of zero bytes.
    const std::map<std::string, std::string> files = {
        {"Game.exe", Noise(70000)},
        {"assets/base/World.PAK", Compressible(400000)},
        {"assets/base/noise.pak", Noise(100000)},  // LZ4 too, though it does not shrink
        {"assets/big.pak", Noise(1 << 20)},
        {"d\xC3\xA9j\xC3\xA0/\xC3\x9Cn\xC3\xAF.txt", "non-ASCII names"},
        {"empty.dat", ""},
    };
    for (const auto& [path, content] : files) WriteFile(dir / L"content" / PathFromUtf8(path), content);

    const KeyPair key = MakeKeyPair(dir.path());
    ASSERT_EQ(key.publicKey.size(), 128u);
    PublishOptions options;
    options.objectBaseUrl = "http://127.0.0.1:8080/objects";
    options.build = "2025.03 \xC3\xA7";
    options.executable = "Game.exe";
    options.complete = true;
    // Selects two of the six files; assets/big.pak lies outside the pattern and must stay
    // uncompressed.
    options.lz4 = {"assets/base/*"};
    const HostRun run = Publish(dir / L"content", dir / L"out", key, options);
    ASSERT_EQ(run.code, 0) << run.err;

    // The signature covers the exact bytes of the file, so they are checked as read, before any
    // parsing.
    const std::vector<std::uint8_t> manifestBytes = Bytes(ReadFile(dir / L"out" / L"manifest.json"));
    const std::vector<std::uint8_t> signature = Bytes(ReadFile(dir / L"out" / L"manifest.json.sig"));
    EXPECT_EQ(VerifyManifestSignature(manifestBytes, signature, key.publicKey), SignatureStatus::Ok);

    Manifest m;
    std::string error;
    ASSERT_TRUE(ParseManifest(m, manifestBytes, error)) << error;
    EXPECT_EQ(m.manifestVersion, 1);
    EXPECT_EQ(m.build, options.build);
    EXPECT_EQ(m.objectBaseUrl, options.objectBaseUrl);
    EXPECT_EQ(m.executable, "Game.exe");
    EXPECT_TRUE(m.complete);
    // The loop below walks only the manifest and could not notice a dropped file; the equal count
    // does.
    ASSERT_EQ(m.assets.size(), files.size());
    for (const AssetDesc& a : m.assets) {
        const auto found = files.find(a.path);
        ASSERT_NE(found, files.end()) << a.path;
        const std::string& content = found->second;
        EXPECT_EQ(a.size, content.size()) << a.path;
        EXPECT_EQ(a.blake3, Blake3Digest(Bytes(content))) << a.path;
        EXPECT_EQ(a.lz4, a.path.starts_with("assets/base/")) << a.path;
        // Objects are addressed by path below the output folder.
        const std::filesystem::path object = dir / L"out" / L"objects" / PathFromUtf8(a.path);
        // compressedSize is the object's size on disk for every asset, including those stored
        // without LZ4.
        EXPECT_EQ(std::filesystem::file_size(object), a.compressedSize) << a.path;
        EXPECT_TRUE(VerifyObjectFile(object, a)) << a.path;
        std::vector<std::uint8_t> loaded;
        // Loading must give back the original content, whether or not the object was compressed.
        ASSERT_TRUE(LoadObjectBytes(object, a, loaded)) << a.path;
        EXPECT_EQ(loaded, Bytes(content)) << a.path;
    }
    const auto world = std::find_if(m.assets.begin(), m.assets.end(),
                                    [](const AssetDesc& a) { return a.path == "assets/base/World.PAK"; });
    ASSERT_NE(world, m.assets.end());
    // For 400000 bytes of content the object must stay below 100000, which shows that LZ4 was
    // really applied and not just flagged.
    EXPECT_LT(world->compressedSize, world->size / 4);

    // The publisher's own check agrees with the launcher's; a changed byte fails both.
    const std::string manifestPath = UnixPath(dir / L"out" / L"manifest.json");
    EXPECT_EQ(RunPublisher({"verify", "--public-key", key.publicKey, "--manifest", manifestPath}).code, 0);
    std::vector<std::uint8_t> changed = manifestBytes;
    // XOR with a non-zero value is certain to change the byte, and the length stays the same. The
    // signature file is left alone, so only the manifest differs.
    changed[changed.size() / 2] ^= 0x20;
    WriteFile(dir / L"out" / L"manifest.json", std::string(changed.begin(), changed.end()));
    EXPECT_EQ(RunPublisher({"verify", "--public-key", key.publicKey, "--manifest", manifestPath}).code, 1);
    EXPECT_EQ(VerifyManifestSignature(changed, signature, key.publicKey), SignatureStatus::Mismatch);
}

TEST(Publisher, RefusesNamesTheLauncherCannotWriteAndKeepsExistingKeys) {
    ScratchDir dir("publish");
    const KeyPair key = MakeKeyPair(dir.path());
    ASSERT_EQ(key.publicKey.size(), 128u);
    // MakeKeyPair has already written this private key, so a second keygen on the same path must
    // fail.
    const HostRun again = RunPublisher({"keygen", "--private-key", UnixPath(key.privateKey)});
    EXPECT_NE(again.code, 0);
    EXPECT_NE(again.err.find("refusing to overwrite"), std::string::npos) << again.err;
    // Deriving the public key again shows that the refused keygen left the private key intact.
    // Only the first 128 characters are compared, which leaves out anything printed after the key.
    EXPECT_EQ(RunPublisher({"public-key", "--private-key", UnixPath(key.privateKey)}).out.substr(0, 128),
              key.publicKey);

    // A device name on Windows, so only the host can make such a file.
    std::filesystem::create_directories(dir / L"content" / L"data");
    // The file name is appended to the converted folder as text, so the device name never passes
    // through a Windows path.
    ASSERT_EQ(RunHost({"touch", UnixPath(dir / L"content" / L"data") + "/aux.txt"}).code, 0);
    const HostRun refused = Publish(dir / L"content", dir / L"out", key);
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("data/aux.txt"), std::string::npos) << refused.err;
    // A refused build must not leave a manifest behind that could be served.
    EXPECT_FALSE(std::filesystem::exists(dir / L"out" / L"manifest.json"));

    PublishOptions options;
    options.executable = "bin/Game.exe";
    // The file goes first, so that the next refusal cannot be due to its name; what remains wrong
    // is an executable that the content does not have.
    ASSERT_EQ(RunHost({"rm", UnixPath(dir / L"content" / L"data") + "/aux.txt"}).code, 0);
    EXPECT_EQ(Publish(dir / L"content", dir / L"out", key, options).code, 2);
}

// Names that the launcher refuses, each made on the host (Windows cannot make them), are
// refused by the publisher too, naming the path.
TEST(Publisher, RefusesWhatTheLauncherRefuses) {
    ScratchDir dir("publish");
    const KeyPair key = MakeKeyPair(dir.path());
    struct Case {
        std::vector<std::string> files;  // relative to the content folder, UTF-8
        std::string named;               // in the error
    };
    // In order: a device name with a space before its extension, device names ending in
    // superscript digits, a right-to-left override, a control character, two names that differ
    // only in case, and a file that equals a folder when case is ignored. The literal is split
    // before "b" because b is a hex digit and would otherwise extend the \x85 escape.
    const Case cases[] = {
        {{"data/con .txt"}, "data/con .txt"},
        {{"data/COM\xC2\xB9"}, "data/COM\xC2\xB9"},
        {{"data/lpt\xC2\xB3.log"}, "data/lpt\xC2\xB3.log"},
        {{"data/evil\xE2\x80\xAEtxt.exe"}, "data/evil\xE2\x80\xAEtxt.exe"},
        {{"data/a\xC2\x85" "b"}, "data/a\xC2\x85" "b"},
        {{"data/Case.txt", "data/case.txt"}, "data/Case.txt and data/case.txt"},
        {{"data/X/y.txt", "data/x"}, "data/x is a file and a folder of data/X/y.txt"},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each round gets its own folder, content1, content2 and so on, so no case sees the files
        // of another.
        const std::string content = UnixPath(dir / L"content") + std::to_string(++round);
        for (const std::string& file : c.files) {
            const std::string full = content + "/" + file;
            // Creates the parent folder, the part before the last slash: "data/X/y.txt" needs
            // "data/X". The cases that differ only in case rely on a host file system that keeps
            // such names apart.
            ASSERT_EQ(RunHost({"mkdir", "-p", full.substr(0, full.rfind('/'))}).code, 0);
            ASSERT_EQ(RunHost({"touch", full}).code, 0);
        }
        const HostRun refused = RunPublisher({"build", "--content", content, "--out", UnixPath(dir / L"out"),
                                              "--private-key", UnixPath(key.privateKey), "--object-base-url",
                                              "http://127.0.0.1/objects"});
        EXPECT_EQ(refused.code, 2) << c.named;
        EXPECT_NE(refused.err.find(c.named), std::string::npos) << refused.err;
        // The output folder is removed at the end of each round, so a manifest found here could
        // only come from this one.
        EXPECT_FALSE(std::filesystem::exists(dir / L"out" / L"manifest.json"));
        // Names Wine may not remove (it would open a device).
        ASSERT_EQ(RunHost({"rm", "-rf", content, UnixPath(dir / L"out")}).code, 0);
    }
}

// The publisher names the address the launcher asks for each path as a manifest names it,
// byte for byte: the launcher asks by the path's stored form.
TEST(Publisher, ObjectAddressesAreTheLaunchersOwn) {
    const std::string base = "http://127.0.0.1:8080/objects";
    // Covers characters with a meaning in URLs, non-ASCII bytes, a tab, and leading, doubled and
    // mixed slashes. No path holds a line break, since the output is compared line by line.
    const std::vector<std::string> paths = {
        "assets/base/World.PAK", "100% done#1 [x] {y}.pak", "a+b=c;d&e 'f' ^g`!$,@~.bin",
        "d\xC3\xA9j\xC3\xA0/\xC3\x9Cn\xC3\xAF.\xC3\xA9x", "/leading/slash.txt", "tab\there",
        "//data//x.txt", "\\data\\x.txt", "data\\/\\x.txt"};
    std::vector<std::string> arguments = {"url", "--object-base-url", base};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const HostRun run = RunPublisher(arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    std::string expected;
    // The publisher must print one address per line in the order of its arguments; "//data//x.txt"
    // is expected as the base plus "/data/x.txt".
    for (const std::string& path : paths) expected += JoinUrl(base, NormalizeAssetPath(path)) + "\n";
    EXPECT_EQ(run.out, expected);
    // Pins one result to a literal, so the test does not rest only on both sides agreeing with
    // each other.
    EXPECT_EQ(JoinUrl(base, NormalizeAssetPath("//data//x.txt")), base + "/data/x.txt");
}
