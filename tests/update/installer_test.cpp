#include <gtest/gtest.h>

#include <windows.h>

#include <lz4.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "testkit/publisher.h"
#include "testkit/content.h"
#include "testkit/testkit.h"
#include "testkit/update_fixture.h"
#include "update/atomic_write.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/object_store.h"

using namespace launcher;
using namespace launcher::test;

namespace {

// Carries the path of the release marker from RunningCopy to its child process. It is set only
// while the child is being started, so its absence tells StayRunning that it is part of an
// ordinary run.
constexpr const wchar_t* kReleaseVariable = L"LAUNCHER_TEST_RELEASE_MARKER";

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Depends only on size and seed, so a test can call it again for the expected bytes instead of
// keeping them. The i / 251 term shifts the 23-step pattern now and then: with seed 'a', index 1
// gives 'h', and index 251 gives (1757 + 1) % 23 = 10, so 'k', where the plain pattern would give
// 'j'. The result is still repetitive enough for LZ4 to shrink.
std::string Content(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 23);
    return s;
}


// A null module handle asks for the executable of the current process. The returned length leaves
// out the terminator, so the string is built from exactly n characters.
std::filesystem::path OwnExe() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, n));
}

// Uses the error_code overload so that a failed query counts as "not there" instead of throwing
// out of a test or a polling loop.
bool Exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// An installation folder with its object folder, and a record of the progress calls.
struct Install {
    // Must stay the first member: members are initialised in declaration order, and root and
    // objects are built from it.
    ScratchDir dir{"install"};
    std::filesystem::path root = dir / L"game";
    std::filesystem::path objects = dir / L"staging" / L"objects";
    // One (done, total) pair for each progress call, in call order. Apply appends and does not
    // clear, so a second Apply on the same Install adds to the first one's pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;

    // The installation folder exists but is empty from the start. The test of unsafe paths depends
    // on both, since is_empty throws for a folder that does not exist.
    Install() {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(objects);
    }

    // A plain object for the content; returns the asset that names it.
    AssetDesc Object(std::string path, std::string_view content) {
        AssetDesc a = PlainAsset(std::move(path), content);
        // The object's place is derived from the asset, not from a name chosen here. Two assets
        // with the same content therefore share one object file, which the tests of taken objects
        // rely on.
        WriteFile(ObjectPath(objects, a), content);
        return a;
    }

    // Like Object, but the stored bytes are an LZ4 block. The asset still describes the unpacked
    // content; only the lz4 flag and compressedSize speak of the block, so size is what decoding
    // must yield.
    AssetDesc Lz4Object(std::string path, std::string_view content) {
        AssetDesc a = PlainAsset(std::move(path), content);
        a.lz4 = true;
        const std::string packed = Lz4Block(content);
        a.compressedSize = packed.size();
        WriteFile(ObjectPath(objects, a), packed);
        return a;
    }

    // Goes through PathFromUtf8 because manifest paths are UTF-8, while a narrow string given
    // straight to a Windows path would be read in the active code page.
    std::filesystem::path File(std::string_view utf8Path) const { return root / PathFromUtf8(utf8Path); }

    // Builds a new Installer for each call, so two calls in one test share only the folders. With
    // the default empty launcherExe no asset counts as the launcher's own, and as taking is not
    // asked for, the objects stay in place.
    ApplyResult Apply(const std::vector<AssetDesc>& assets, std::filesystem::path launcherExe = {}) {
        Installer installer(root, std::move(launcherExe));
        return installer.Apply(assets, objects, [this](std::uint32_t done, std::uint32_t total) {
            calls.emplace_back(done, total);
        });
    }
};

// A copy of this test program running from the installation folder, as the launcher runs
// from there, until the object goes.
class RunningCopy {
public:
    // Returns once the child has reported itself or twenty seconds have passed. A timeout does not
    // throw; it leaves running_ false, so a test must check running() before relying on the
    // executable being in use.
    explicit RunningCopy(const std::filesystem::path& exe) : release_(exe.parent_path() / L"release.marker") {
        std::filesystem::copy_file(OwnExe(), exe, std::filesystem::copy_options::overwrite_existing);
        // A child gets its copy of the environment when it is created, so the variable has to be
        // set before Start and can be removed straight after it.
        SetEnvironmentVariableW(kReleaseVariable, release_.c_str());
        // The filter limits the copied program to the one test that waits; without it the child
        // would run the whole suite again.
        process_ = Process::Start(Quote(exe.native()) + L" --gtest_filter=RunningCopy.StayRunning");
        // A null value deletes the variable. If it stayed, StayRunning in this process would take
        // itself for the helper and wait instead of skipping.
        SetEnvironmentVariableW(kReleaseVariable, nullptr);
        running_ = WaitFor([&] { return Exists(RunningMarker(release_)); }, std::chrono::seconds(20));
    }
    // The order matters. The release marker ends the child's wait, and only after the child has
    // exited are the markers removed; deleting the release marker sooner could make the polling
    // child miss it and run on to its own time limit.
    ~RunningCopy() {
        WriteFile(release_, "");
        process_.Wait(std::chrono::seconds(20));
        std::error_code ec;
        std::filesystem::remove(release_, ec);
        std::filesystem::remove(RunningMarker(release_), ec);
    }
    // The outcome of the wait in the constructor; it is not refreshed if the child ends later.
    bool running() const { return running_; }

    // Static because both sides need it: the parent polls for this file, and the child creates it
    // from the path it got through the environment. += appends without a separator, so
    // release.marker becomes release.marker.running in the same folder.
    static std::filesystem::path RunningMarker(const std::filesystem::path& release) {
        std::filesystem::path p = release;
        p += L".running";
        return p;
    }

private:
    std::filesystem::path release_;
    Process process_;
    bool running_ = false;
};

}  // namespace

// The body of RunningCopy's process; skipped in an ordinary run.
TEST(RunningCopy, StayRunning) {
    wchar_t path[4096];
    const DWORD n = GetEnvironmentVariableW(kReleaseVariable, path, static_cast<DWORD>(std::size(path)));
    // Zero means the variable is not set. A value too long for the buffer returns the size it
    // needs, which is at least the buffer's size, and path then holds nothing usable.
    if (n == 0 || n >= std::size(path)) GTEST_SKIP() << "runs only as another test's helper process";
    const std::filesystem::path release(std::wstring(path, n));
    // Written by the child itself, so its existence proves that the copied executable has started
    // and is in use.
    WriteFile(RunningCopy::RunningMarker(release), "");
    // The time limit lets the helper end by itself if the parent dies before writing the release
    // marker.
    WaitFor([&] { return Exists(release); }, std::chrono::seconds(30));
}

// Nothing to do is a success, and the progress callback is not called at all, not even with (0,
// 0).
TEST(Installer, EmptyListAppliesNothing) {
    Install in;
    const ApplyResult r = in.Apply({});
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.applied, 0u);
    EXPECT_TRUE(r.currentPath.empty());
    EXPECT_TRUE(r.selfPath.empty());
    EXPECT_TRUE(in.calls.empty());
}

// Covers a replaced file, folders that have to be created, a non-ASCII name and a file of zero
// length in one list.
TEST(Installer, WritesAssetsInOrderIntoNewAndExistingFiles) {
    Install in;
    WriteFile(in.File("assets/base/world.pak"), "old world");
    const std::string world = Content(300000, 'a');
    const std::vector<AssetDesc> assets = {
        in.Object("Game.exe", Content(70000, 'g')),
        in.Object("assets/base/world.pak", world),
        in.Object("assets/deep/er/folders/new.dat", "new"),
        in.Object("d\xC3\xA9j\xC3\xA0/\xC3\x9Cn\xC3\xAF.txt", "non-ASCII names keep their real name"),
        in.Object("empty.dat", ""),
    };
    const ApplyResult r = in.Apply(assets);
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.applied, 5u);
    EXPECT_TRUE(r.currentPath.empty());
    EXPECT_TRUE(r.selfPath.empty());
    // Progress is reported after each asset, counting from 1, with the length of the list as the
    // total.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(in.calls, expected);

    EXPECT_EQ(ReadFile(in.File("Game.exe")), Content(70000, 'g'));
    EXPECT_EQ(ReadFile(in.File("assets/base/world.pak")), world);
    EXPECT_EQ(ReadFile(in.File("assets/deep/er/folders/new.dat")), "new");
    EXPECT_TRUE(Exists(in.root / L"d\u00e9j\u00e0" / L"\u00dcn\u00ef.txt"));  // the UTF-16 name, not a mangled one
    EXPECT_EQ(ReadFile(in.root / L"d\u00e9j\u00e0" / L"\u00dcn\u00ef.txt"), "non-ASCII names keep their real name");
    EXPECT_TRUE(Exists(in.File("empty.dat")));
    EXPECT_EQ(std::filesystem::file_size(in.File("empty.dat")), 0u);
    for (const AssetDesc& a : assets) EXPECT_FALSE(Exists(TempPathFor(in.File(a.path)))) << a.path;
    EXPECT_TRUE(Exists(ObjectPath(in.objects, assets[1])));  // objects stay for the pipeline to remove
}

// The second asset is described but has no object. The third does have one, and its old content
// must survive, which shows that Apply stops at the failure instead of skipping over it.
TEST(Installer, MissingSecondObjectStopsAfterTheFirst) {
    Install in;
    WriteFile(in.File("c.pak"), "old third");
    std::vector<AssetDesc> assets = {in.Object("a/first.pak", "first"), PlainAsset("a/second.pak", "second"),
                                     in.Object("c.pak", "new third")};
    const ApplyResult r = in.Apply(assets);
    EXPECT_EQ(r.code, ApplyError::ObjectMissing);
    EXPECT_EQ(r.currentPath, "a/second.pak");
    EXPECT_EQ(r.applied, 1u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{1, 3}};
    EXPECT_EQ(in.calls, expected);
    EXPECT_EQ(ReadFile(in.File("a/first.pak")), "first");
    EXPECT_FALSE(Exists(in.File("a/second.pak")));
    EXPECT_EQ(ReadFile(in.File("c.pak")), "old third");
}

TEST(Installer, Lz4AssetsAreDecoded) {
    Install in;
    const std::string content = Content(500000, 'k');
    const AssetDesc a = in.Lz4Object("assets/base/World.PAK", content);
    // Makes sure the block really is smaller than the content, so that mixing up the two sizes in
    // the installer could not go unnoticed.
    ASSERT_LT(a.compressedSize, a.size);
    const ApplyResult r = in.Apply({a});
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.applied, 1u);
    EXPECT_EQ(ReadFile(in.File("assets/base/World.PAK")), content);
}

// The decoded length must match size exactly: here size says 100001 and the block yields 100000.
// That counts as corruption, with no progress call and the old file left alone.
TEST(Installer, Lz4ObjectOfTheWrongSizeWritesNothing) {
    Install in;
    WriteFile(in.File("a/world.pak"), "old");
    AssetDesc a = in.Lz4Object("a/world.pak", Content(100000, 'w'));
    a.size += 1;  // the block decodes to one byte fewer than the manifest says
    const ApplyResult r = in.Apply({a});
    EXPECT_EQ(r.code, ApplyError::Corrupt);
    EXPECT_EQ(r.currentPath, "a/world.pak");
    EXPECT_EQ(r.applied, 0u);
    EXPECT_TRUE(in.calls.empty());
    EXPECT_FALSE(Exists(TempPathFor(in.File("a/world.pak"))));
    EXPECT_EQ(ReadFile(in.File("a/world.pak")), "old");
}

TEST(Installer, CorruptObjectLeavesTheDestinationAndNoTemporaryFile) {
    Install in;
    WriteFile(in.File("a/data.pak"), "old data");
    const AssetDesc a = in.Object("a/data.pak", "the published content");
    // The asset still carries the hash of the original text, and its object path is unchanged, so
    // this replaces the staged object. With equal sizes only the content check can notice the
    // difference.
    WriteFile(ObjectPath(in.objects, a), "the published c0ntent");  // same size, other bytes
    const ApplyResult r = in.Apply({a});
    EXPECT_EQ(r.code, ApplyError::Corrupt);
    EXPECT_EQ(r.currentPath, "a/data.pak");
    EXPECT_EQ(r.applied, 0u);
    EXPECT_FALSE(Exists(TempPathFor(in.File("a/data.pak"))));
    EXPECT_EQ(ReadFile(in.File("a/data.pak")), "old data");
}

// Each object is staged correctly, so the path alone must cause the refusal. The list has climbing
// paths, a drive, an absolute path, device names, a climb spelt with backslashes, and an empty
// path.
TEST(Installer, UnsafePathsNeverReachTheFileSystem) {
    const char* paths[] = {"../outside.pak", "a/../../outside.pak", "C:/outside.pak", "/outside.pak",
                           "a/con.txt",      "NUL",                 "a\\..\\b.pak",   ""};
    for (const char* path : paths) {
        // A new installation for each path, so that the empty-folder check below speaks for this
        // path alone.
        Install in;
        const AssetDesc a = in.Object(path, "x");
        const ApplyResult r = in.Apply({a});
        EXPECT_EQ(r.code, ApplyError::Corrupt) << path;
        EXPECT_EQ(r.currentPath, path);
        EXPECT_EQ(r.applied, 0u);
        // in.dir is the parent of the installation folder, which is where both climbing paths
        // would end up.
        EXPECT_FALSE(Exists(in.dir / L"outside.pak")) << path;
        EXPECT_FALSE(Exists(in.dir / L"outside.pak.tmp")) << path;
        // Nothing at all was created in the installation folder.
        EXPECT_TRUE(std::filesystem::is_empty(in.root)) << path;
    }
}

// A file named assets makes it impossible to create assets/base. The installer must report this
// and must not delete the blocking file to make room.
TEST(Installer, FolderBlockedByAFileFailsToWrite) {
    Install in;
    WriteFile(in.root / L"assets", "a file where the folder should be");
    const ApplyResult r = in.Apply({in.Object("assets/base/x.pak", "x")});
    EXPECT_EQ(r.code, ApplyError::WriteFailed);
    EXPECT_EQ(r.currentPath, "assets/base/x.pak");
    EXPECT_EQ(ReadFile(in.root / L"assets"), "a file where the folder should be");
}

// Taking objects: a plain object of one asset is moved into place itself; assets that share
// an object get copies and the object stays; LZ4 objects are decoded as ever.
TEST(Installer, TakenObjectsAreMovedIntoPlace) {
    Install in;
    WriteFile(in.File("assets/base/world.pak"), "old world");
    const std::string world = Content(300000, 'a');
    const std::vector<AssetDesc> assets = {
        in.Object("assets/base/world.pak", world),
        in.Object("a/same.bin", "shared content"),
        in.Lz4Object("a/packed.bin", Content(100000, 'z')),
        in.Object("b/same.bin", "shared content"),
        in.Object("empty.dat", ""),
    };
    const ApplyResult r = Installer(in.root, {}).Apply(
        assets, in.objects, [&](std::uint32_t done, std::uint32_t total) { in.calls.emplace_back(done, total); },
        true);
    EXPECT_EQ(r.code, ApplyError::Ok) << r.currentPath;
    EXPECT_EQ(r.applied, 5u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(in.calls, expected);
    EXPECT_EQ(ReadFile(in.File("assets/base/world.pak")), world);
    EXPECT_EQ(ReadFile(in.File("a/same.bin")), "shared content");
    EXPECT_EQ(ReadFile(in.File("b/same.bin")), "shared content");
    EXPECT_EQ(ReadFile(in.File("a/packed.bin")), Content(100000, 'z'));
    EXPECT_TRUE(Exists(in.File("empty.dat")));
    EXPECT_FALSE(Exists(ObjectPath(in.objects, assets[0])));
    EXPECT_TRUE(Exists(ObjectPath(in.objects, assets[1])));  // shared: each asset got a copy
    EXPECT_TRUE(Exists(ObjectPath(in.objects, assets[2])));
    for (const AssetDesc& a : assets) EXPECT_FALSE(Exists(TempPathFor(in.File(a.path)))) << a.path;
}

// An apply cut short after some renames left their objects taken: finishing the list from
// the journal counts the files that already hold their content.
TEST(Installer, FileThatHoldsItsContentNeedsNoObject) {
    Install in;
    std::vector<AssetDesc> assets = {in.Object("a/done.bin", "already in place"), in.Object("a/next.bin", "next"),
                                     PlainAsset("a/lost.bin", "never staged")};
    WriteFile(in.File("a/done.bin"), "already in place");
    // Recreates the state after a taken object: the file is complete and its object is gone.
    std::filesystem::remove(ObjectPath(in.objects, assets[0]));
    // A file that exists with other content is no substitute for the object, so this asset must
    // still fail.
    WriteFile(in.File("a/lost.bin"), "other content");
    const ApplyResult r = in.Apply(assets);
    EXPECT_EQ(r.code, ApplyError::ObjectMissing);
    EXPECT_EQ(r.currentPath, "a/lost.bin");
    // The finished file counts as applied although there was no object to write it from.
    EXPECT_EQ(r.applied, 2u);
    EXPECT_EQ(ReadFile(in.File("a/next.bin")), "next");
    EXPECT_EQ(ReadFile(in.File("a/lost.bin")), "other content");
}

// More files than one batch holds, one file named twice, and a failure in the second
// batch: everything before the failure is committed and reported in order.
TEST(Installer, BatchesCommitEverythingBeforeAFailure) {
    Install in;
    std::vector<AssetDesc> assets;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "many/f" + std::to_string(i) + ".bin";
        // Index 450 has exactly 450 assets before it, 0 to 449, which is where the expected
        // applied count and number of calls come from.
        if (i == 450) {
            assets.push_back(PlainAsset(name, "no object"));
        } else {
            assets.push_back(in.Object(name, "file " + std::to_string(i)));
        }
    }
    // Two neighbouring entries name the same file, in place of f7 and f8. Both count as applied,
    // and the later one must win, so the list order has to hold within a batch too.
    assets[7] = in.Object("many/twice.bin", "first");
    assets[8] = in.Object("many/twice.bin", "second");
    const ApplyResult r = in.Apply(assets);
    EXPECT_EQ(r.code, ApplyError::ObjectMissing);
    EXPECT_EQ(r.currentPath, "many/f450.bin");
    EXPECT_EQ(r.applied, 450u);
    ASSERT_EQ(in.calls.size(), 450u);
    // Each entry must be in order and without gaps: calls[0] is (1, 600) and calls[449] is (450,
    // 600).
    for (std::uint32_t i = 0; i < 450; ++i) EXPECT_EQ(in.calls[i], std::make_pair(i + 1, 600u));
    EXPECT_EQ(ReadFile(in.File("many/twice.bin")), "second");
    EXPECT_EQ(ReadFile(in.File("many/f449.bin")), "file 449");
    EXPECT_FALSE(Exists(in.File("many/f450.bin")));
    EXPECT_FALSE(Exists(in.File("many/f451.bin")));
    // f451 does have an object, so it could already have been prepared when f450 failed; no
    // temporary file may be left of it.
    EXPECT_FALSE(Exists(TempPathFor(in.File("many/f451.bin"))));
}

// A folder in a file's place never lets the file through, whatever is closed: a write
// failure, not a file in use.
TEST(Installer, FolderWhereTheFileMustGoFailsToWrite) {
    // Copying and taking must fail in the same way, so both are run.
    for (bool take : {false, true}) {
        Install in;
        // The folder holds another one, so the test also shows that its contents survive the
        // failed attempt.
        std::filesystem::create_directories(in.File("data/x.bin") / L"inside");
        const std::vector<AssetDesc> assets = {in.Object("data/a.bin", "a"), in.Object("data/x.bin", "x")};
        Installer installer(in.root, {});
        const ApplyResult r = installer.Apply(assets, in.objects, {}, take);
        EXPECT_EQ(r.code, ApplyError::WriteFailed) << take;
        EXPECT_EQ(r.currentPath, "data/x.bin");
        EXPECT_EQ(r.applied, 1u);
        EXPECT_EQ(ReadFile(in.File("data/a.bin")), "a");
        EXPECT_TRUE(std::filesystem::is_directory(in.File("data/x.bin") / L"inside"));
        EXPECT_FALSE(Exists(TempPathFor(in.File("data/x.bin"))));
        // True for a path whose place is held by a folder; false for an ordinary file and for a
        // path where nothing exists yet.
        EXPECT_TRUE(installer.IsBlockedForGood("data/x.bin"));
        EXPECT_FALSE(installer.IsBlockedForGood("data/a.bin"));
        EXPECT_FALSE(installer.IsBlockedForGood("data/new.bin"));
    }
    Install in;
    WriteFile(in.root / L"assets", "a file where the folder should be");
    Installer installer(in.root, {});
    // Here a parent of the path is the obstacle: assets is a file. The second path only begins
    // with the same letters, so whole path components must be compared.
    EXPECT_TRUE(installer.IsBlockedForGood("assets/base/x.pak"));
    EXPECT_FALSE(installer.IsBlockedForGood("assetsx/base/x.pak"));
}

// Names of up to 255 UTF-16 units are valid on Windows; their temporary names must be too.
TEST(Installer, NamesOfUpTo255CharactersInstall) {
    for (bool take : {false, true}) {
        Install in;
        std::vector<AssetDesc> assets;
        std::vector<std::string> contents;
        // Starts at 252 because a four-character ending such as .tmp would already bring that name
        // to 256, one over the limit.
        for (std::size_t length : {252u, 253u, 254u, 255u}) {
            // The letter follows from the length, so the four names differ from the first
            // character: 252 % 26 = 18 gives 's', and 255 gives 'v'.
            const std::string name = std::string(length - 4, static_cast<char>('a' + length % 26)) + ".bin";
            contents.push_back("content " + std::to_string(length));
            assets.push_back(in.Object("data/" + name, contents.back()));
        }
        Installer installer(in.root, {});
        const ApplyResult r = installer.Apply(assets, in.objects, {}, take);
        EXPECT_EQ(r.code, ApplyError::Ok) << r.currentPath;
        EXPECT_EQ(r.applied, 4u);
        for (std::size_t i = 0; i < assets.size(); ++i) EXPECT_EQ(ReadFile(in.File(assets[i].path)), contents[i]);
    }
}

// Whatever a kill cuts short, every asset not yet committed must still find its object: so
// an object that two assets share, and one whose target another asset names too, stays
// where it is, and each asset gets a copy.
TEST(Installer, ObjectsThatAnotherAssetCouldNeedStay) {
    Install in;
    WriteFile(in.File("x/a.bin"), "old a");
    const std::vector<AssetDesc> assets = {
        in.Object("x/a.bin", "shared"),  in.Object("x/b.bin", "shared"),    in.Object("d/twice.bin", "first"),
        in.Object("e/one.bin", ""),      in.Object("D/TWICE.BIN", "second"), in.Object("e/two.bin", ""),
        in.Object("u/alone.bin", "alone"),
    };
    const ApplyResult r = Installer(in.root, {}).Apply(assets, in.objects, {}, true);
    EXPECT_EQ(r.code, ApplyError::Ok) << r.currentPath;
    EXPECT_EQ(r.applied, 7u);
    EXPECT_EQ(ReadFile(in.File("x/a.bin")), "shared");
    EXPECT_EQ(ReadFile(in.File("x/b.bin")), "shared");
    EXPECT_EQ(ReadFile(in.File("d/twice.bin")), "second");
    EXPECT_EQ(std::filesystem::file_size(in.File("e/two.bin")), 0u);
    for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_TRUE(Exists(ObjectPath(in.objects, assets[i]))) << assets[i].path;
    EXPECT_FALSE(Exists(ObjectPath(in.objects, assets[6])));  // no other asset could need it
}

// The launcher's own file, and a file delivered under the staged launcher's name, are
// always copies: a start installs the staged file, name and all, before a journal left
// behind is finished, and that finish may still need the object.
TEST(Installer, LauncherFilesAreAlwaysCopied) {
    Install in;
    WriteFile(in.root / L"Start.exe", "MZ running launcher");
    const std::vector<AssetDesc> own = {in.Object("Start.exe", "MZ next launcher")};
    const ApplyResult r = Installer(in.root, in.root / L"Start.exe").Apply(own, in.objects, {}, true);
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.selfPath, "Start.exe");
    EXPECT_EQ(ReadFile(in.root / L"Start2.exe"), "MZ next launcher");
    EXPECT_TRUE(Exists(ObjectPath(in.objects, own[0])));

    Install staged;
    WriteFile(staged.root / L"Start.exe", "MZ running launcher");
    const std::vector<AssetDesc> named = {staged.Object("Start2.exe", "MZ next launcher")};
    const ApplyResult s = Installer(staged.root, staged.root / L"Start.exe").Apply(named, staged.objects, {}, true);
    EXPECT_EQ(s.code, ApplyError::Ok);
    EXPECT_EQ(ReadFile(staged.root / L"Start2.exe"), "MZ next launcher");
    EXPECT_TRUE(Exists(ObjectPath(staged.objects, named[0])));
}

// Finishing a list after a start installed the staged launcher: as the scan decides, the
// staged file stands for the launcher while there is one, and the running launcher once
// there is none. Nothing is staged again, and only a waiting staged file counts as a new
// launcher staged.
TEST(Installer, LauncherContentInPlaceCountsAsApplied) {
    struct Case {
        const char* name;
        const char* asset;
        bool stagedHoldsIt;   // else the running launcher holds it
        bool objectPresent;
        const char* selfPath;
    };
    const Case cases[] = {
        {"installed by the start, object kept", "Start.exe", false, true, ""},
        {"installed by the start, object gone", "Start.exe", false, false, ""},
        {"still staged, object gone", "Start.exe", true, false, "Start.exe"},
        {"delivered under the staged name, installed", "Start2.exe", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in;
        const AssetDesc a = in.Object(c.asset, "MZ next launcher");
        if (!c.objectPresent) std::filesystem::remove(ObjectPath(in.objects, a));
        WriteFile(in.root / L"Start.exe", c.stagedHoldsIt ? "MZ running launcher" : "MZ next launcher");
        if (c.stagedHoldsIt) WriteFile(in.root / L"Start2.exe", "MZ next launcher");
        const ApplyResult r = Installer(in.root, in.root / L"Start.exe").Apply({a}, in.objects, {}, true);
        EXPECT_EQ(r.code, ApplyError::Ok) << r.currentPath;
        EXPECT_EQ(r.applied, 1u);
        EXPECT_EQ(r.selfPath, c.selfPath);
        EXPECT_EQ(Exists(in.root / L"Start2.exe"), c.stagedHoldsIt);
        EXPECT_EQ(Exists(ObjectPath(in.objects, a)), c.objectPresent);
    }
    // A staged file with other content is replaced, even when the running launcher holds
    // the content already: it would be installed at the next start otherwise.
    Install in;
    const AssetDesc a = in.Object("Start.exe", "MZ next launcher");
    WriteFile(in.root / L"Start.exe", "MZ next launcher");
    WriteFile(in.root / L"Start2.exe", "MZ some other launcher");
    const ApplyResult r = Installer(in.root, in.root / L"Start.exe").Apply({a}, in.objects, {}, true);
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.selfPath, "Start.exe");
    EXPECT_EQ(ReadFile(in.root / L"Start2.exe"), "MZ next launcher");
}

// A file whose object went into place with it, held open by another process so that it
// cannot be read: in use (the journal waits for it), not a missing object.
TEST(Installer, UnreadableFileWhoseObjectIsGoneIsInUse) {
    Install in;
    const std::vector<AssetDesc> assets = {in.Object("a/first.bin", "first"), in.Object("a/held.bin", "held content"),
                                           in.Object("a/after.bin", "after")};
    WriteFile(in.File("a/held.bin"), "held content");
    std::filesystem::remove(ObjectPath(in.objects, assets[1]));
    ExclusiveHold hold(in.File("a/held.bin"));
    ASSERT_TRUE(hold.held());
    const ApplyResult r = in.Apply(assets);
    EXPECT_EQ(r.code, ApplyError::InUse);
    EXPECT_EQ(r.currentPath, "a/held.bin");
    EXPECT_EQ(r.applied, 1u);
    EXPECT_FALSE(Exists(in.File("a/after.bin")));
}

// Only the temporary names that an apply of the listed assets makes are removed.
TEST(Installer, TemporaryFilesOfTheListedAssetsAreRemoved) {
    Install in;
    WriteFile(in.root / L"Start.exe", "MZ running launcher");
    const std::string longName = "data/" + std::string(251, 'l') + ".bin";
    const std::vector<AssetDesc> assets = {PlainAsset("x/a.bin", "a"), PlainAsset(longName, "l"),
                                           PlainAsset("Start.exe", "MZ next"), PlainAsset("root.pak", "r")};
    const std::vector<std::filesystem::path> removed = {in.File("x/A.BIN.tmp"), TempPathFor(in.File(longName)),
                                                        in.root / L"Start2.exe.tmp", in.root / L"root.pak.tmp"};
    const std::vector<std::filesystem::path> kept = {in.File("x/b.bin.tmp"), in.File("x/a.bin.tmp.old"),
                                                     in.File("x/other.tmp"), in.root / L"Start.exe.tmp",
                                                     in.File("data/" + std::string(251, 'l') + ".bin")};
    for (const auto& file : removed) WriteFile(file, "left");
    for (const auto& file : kept) WriteFile(file, "kept");
    ASSERT_NE(TempPathFor(in.File(longName)).filename().native().find(L'~'), std::wstring::npos);
    Installer(in.root, in.root / L"Start.exe").RemoveTemporaryFiles(assets);
    for (const auto& file : removed) EXPECT_FALSE(Exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(Exists(file)) << file;
}

TEST(Installer, OwnExecutableIsStagedBesideTheRunningOne) {
    Install in;
    const std::filesystem::path exe = in.root / L"Start.exe";
    RunningCopy running(exe);
    // Without a live process the executable would not be in use, and the failure expected further
    // down would prove nothing.
    ASSERT_TRUE(running.running());
    const auto before = ReadFile(exe);
    const std::string newLauncher = "MZ the next launcher";
    const std::vector<AssetDesc> assets = {in.Object("a/first.pak", "first"), in.Object("Start.exe", newLauncher)};

    // Spelt differently from the manifest's path: identity decides, not the text.
    const std::filesystem::path spelt = in.root / L"." / L"START.EXE";
    const ApplyResult r = in.Apply(assets, spelt);
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.applied, 2u);
    EXPECT_EQ(r.selfPath, "Start.exe");
    EXPECT_TRUE(r.currentPath.empty());
    // The new launcher is written next to the running one, with a 2 added to the base name, while
    // the running file keeps its bytes. selfPath gives the asset's path from the manifest, not
    // this staged name.
    EXPECT_EQ(ReadFile(in.root / L"START2.EXE"), newLauncher);
    EXPECT_EQ(ReadFile(exe), before);
    EXPECT_FALSE(Exists(in.root / L"START2.EXE.tmp"));

    // Without the launcher's path the same asset goes over the running image, which fails.
    const ApplyResult direct = in.Apply({assets[1]});
    // Windows refuses to replace the image of a running process. That is reported as InUse, apart
    // from the WriteFailed that a blocking folder gives.
    EXPECT_EQ(direct.code, ApplyError::InUse);
    EXPECT_EQ(direct.currentPath, "Start.exe");
    EXPECT_TRUE(direct.selfPath.empty());
    EXPECT_EQ(direct.applied, 0u);
    EXPECT_EQ(ReadFile(exe), before);
    EXPECT_FALSE(Exists(TempPathFor(exe)));
}

// Files with new names are renamed ahead of the others, a few at once; should a file before
// them fail, they go back, so that everything after the failure stays untouched.
TEST(Installer, FilesAfterAFailedCommitStayUntouched) {
    for (bool take : {false, true}) {
        Install in;
        const std::filesystem::path exe = in.root / L"Game.exe";
        RunningCopy running(exe);
        ASSERT_TRUE(running.running());
        const auto before = ReadFile(exe);
        const std::vector<AssetDesc> assets = {in.Object("a/first.bin", "first"), in.Object("Game.exe", "MZ next"),
                                               in.Object("a/after.bin", "after"), in.Object("b/after.bin", "after too")};
        const ApplyResult r = Installer(in.root, {}).Apply(assets, in.objects, {}, take);
        EXPECT_EQ(r.code, ApplyError::InUse) << take;
        EXPECT_EQ(r.currentPath, "Game.exe") << take;
        EXPECT_EQ(r.applied, 1u) << take;
        EXPECT_EQ(ReadFile(in.File("a/first.bin")), "first");
        EXPECT_EQ(ReadFile(exe), before);
        for (const AssetDesc& a : {assets[2], assets[3]}) {
            EXPECT_FALSE(Exists(in.File(a.path))) << a.path << " " << take;
            EXPECT_FALSE(Exists(TempPathFor(in.File(a.path)))) << a.path << " " << take;
            EXPECT_TRUE(Exists(ObjectPath(in.objects, a))) << a.path << " " << take;
        }
    }
}

// A launcher path is given and exists, but the asset is a different file. It must go straight to
// its own name, with no staged copy of either executable.
TEST(Installer, OtherExecutableIsNotTheLauncher) {
    Install in;
    WriteFile(in.root / L"Start.exe", "the launcher");
    const ApplyResult r = in.Apply({in.Object("Game.exe", "the game")}, in.root / L"Start.exe");
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_TRUE(r.selfPath.empty());
    EXPECT_EQ(ReadFile(in.root / L"Game.exe"), "the game");
    EXPECT_FALSE(Exists(in.root / L"Start2.exe"));
    EXPECT_FALSE(Exists(in.root / L"Game2.exe"));
}

// LZ4 objects as the publisher's tool writes them install to the published bytes.
TEST(Installer, PublishedObjectsInstall) {
    Install in;
    const std::string world = Content(400000, 'p');
    WriteFile(in.dir / L"content" / L"assets" / L"base" / L"World.PAK", world);
    WriteFile(in.dir / L"content" / L"Game.exe", "game");
    const KeyPair key = MakeKeyPair(in.dir / L"key");
    ASSERT_EQ(key.publicKey.size(), 128u);
    PublishOptions options;
    // Game.exe lies outside this pattern, so the published set also has an object that is not
    // asked for as LZ4.
    options.lz4 = {"assets/*"};
    const HostRun run = Publish(in.dir / L"content", in.dir / L"out", key, options);
    ASSERT_EQ(run.code, 0) << run.err;

    Manifest m;
    std::string error;
    ASSERT_TRUE(ParseManifest(m, Bytes(ReadFile(in.dir / L"out" / L"manifest.json")), error)) << error;
    for (const AssetDesc& a : m.assets) {
        // The publisher lays objects out by asset path, while the installer looks for them under
        // ObjectPath. Copying from one to the other takes the place of the download.
        const std::filesystem::path served = in.dir / L"out" / L"objects" / PathFromUtf8(a.path);
        std::filesystem::copy_file(served, ObjectPath(in.objects, a));
    }
    const ApplyResult r = in.Apply(m.assets);
    EXPECT_EQ(r.code, ApplyError::Ok);
    EXPECT_EQ(r.applied, 2u);
    EXPECT_EQ(ReadFile(in.File("assets/base/World.PAK")), world);
    EXPECT_EQ(ReadFile(in.File("Game.exe")), "game");
}
