// Stale packs and orphaned files, removed from real folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "testkit/testkit.h"
#include "update/cleanup.h"

using namespace launcher;
using namespace launcher::test;

namespace {

namespace fs = std::filesystem;

// Builds a manifest of bare paths with their hashes; the other fields keep their defaults.
std::vector<AssetDesc> Assets(const std::vector<std::string>& paths) {
    std::vector<AssetDesc> out;
    for (const std::string& p : paths) {
        AssetDesc a;
        a.path = p;
        a.pathHash = PathHash(p);
        out.push_back(a);
    }
    return out;
}

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    WriteFile(file, "x");
}

struct Install {
    // The order of the members matters: root and logFile are built from dir, so dir has to be
    // declared first.
    ScratchDir dir{"cleanup"};
    fs::path root = dir / L"Game";
    fs::path logFile = dir / L"launcher.log";
    Install() {
        fs::create_directories(root);
        // Opened before any cleanup call, so the removals made by the test end up in this file.
        log::Open(logFile);
    }
    // Closes the log before reading it, so everything written is in the file. Call it last, as
    // later messages would find the log closed.
    std::string Log() {
        log::Close();
        return ReadFile(logFile);
    }
    bool Has(const wchar_t* relative) const { return fs::exists(root / relative); }
};

TEST(RemoveStalePaks, UnlistedPackIsRemoved) {
    Install in;
    for (const wchar_t* name : {L"a.pak", L"b.pak", L"c.pak"}) Touch(in.root / L"assets" / L"base" / name);
    // The return value is the number of files removed: c.pak is the only one of the three that is
    // not listed.
    EXPECT_EQ(RemoveStalePaks(in.root, Assets({"assets/base/a.pak", "assets/base/b.pak"})), 1);
    EXPECT_TRUE(in.Has(L"assets\\base\\a.pak"));
    EXPECT_TRUE(in.Has(L"assets\\base\\b.pak"));
    EXPECT_FALSE(in.Has(L"assets\\base\\c.pak"));
    // The pack message names just the file, whereas the orphan message gives the path relative to
    // the install folder.
    EXPECT_NE(in.Log().find("INFO  stale pak removed: c.pak"), std::string::npos);
}

// With no pack in the manifest, every pack on disk would count as stale. Removing nothing keeps
// such a manifest from emptying the folder.
TEST(RemoveStalePaks, ManifestWithoutPacksRemovesNothing) {
    Install in;
    for (const wchar_t* name : {L"a.pak", L"b.pak"}) Touch(in.root / L"assets" / L"base" / name);
    EXPECT_EQ(RemoveStalePaks(in.root, Assets({"Game.exe", "data/x.bin"})), 0);
    EXPECT_TRUE(in.Has(L"assets\\base\\a.pak"));
    EXPECT_TRUE(in.Has(L"assets\\base\\b.pak"));
}

TEST(RemoveStalePaks, ExtensionAsWrittenAndPacksAnywhereInTheManifest) {
    Install in;
    for (const wchar_t* name : {L"C.PAK", L"Stale.pak", L"x.pak", L"Keep.pak", L"notes.txt"})
        Touch(in.root / L"assets" / L"base" / name);
    // Only Stale.pak goes. C.PAK stays because the extension is matched as written, x.pak because
    // its name is listed under another folder, Keep.pak because names compare without case, and
    // notes.txt because it is not a pack.
    EXPECT_EQ(RemoveStalePaks(in.root, Assets({"data/x.pak", "assets/base/keep.PAK"})), 1);
    EXPECT_TRUE(in.Has(L"assets\\base\\C.PAK"));
    EXPECT_FALSE(in.Has(L"assets\\base\\Stale.pak"));
    EXPECT_TRUE(in.Has(L"assets\\base\\x.pak"));
    EXPECT_TRUE(in.Has(L"assets\\base\\Keep.pak"));
    EXPECT_TRUE(in.Has(L"assets\\base\\notes.txt"));
    EXPECT_NE(in.Log().find("stale pak removed: Stale.pak"), std::string::npos);
}

// The pack folder was never made here; that must give 0, not an error.
TEST(RemoveStalePaks, MissingFolderIsSkipped) {
    Install in;
    EXPECT_EQ(RemoveStalePaks(in.root, Assets({"assets/base/a.pak"})), 0);
}

TEST(RemoveOrphans, FilesOfManifestFoldersThatTheManifestDoesNotList) {
    Install in;
    const wchar_t* files[] = {L"data\\maps\\m1.bin",      L"data\\maps\\m2.bin",    L"data\\maps\\readme.txt",
                              L"data\\maps\\debug.log",   L"data\\maps\\m2.bin.old", L"data\\maps\\settings.json",
                              L"data\\maps\\cache\\x.bin", L"data\\x.bin",           L"Game.exe",
                              L"other.txt"};
    for (const wchar_t* f : files) Touch(in.root / f);
    // The only folder named by the manifest is data/maps, so just its direct files are looked at:
    // neither the parent data nor the subfolder cache is touched. Of the unlisted files there, the
    // .log, the .old and settings.json are kept kinds, which leaves m2.bin and readme.txt.
    EXPECT_EQ(RemoveOrphans(in.root, Assets({"data/maps/m1.bin"})), 2);
    EXPECT_TRUE(in.Has(L"data\\maps\\m1.bin"));
    EXPECT_FALSE(in.Has(L"data\\maps\\m2.bin"));
    EXPECT_FALSE(in.Has(L"data\\maps\\readme.txt"));
    for (const wchar_t* kept : {L"data\\maps\\debug.log", L"data\\maps\\m2.bin.old", L"data\\maps\\settings.json",
                                L"data\\maps\\cache\\x.bin", L"data\\x.bin", L"Game.exe", L"other.txt"})
        EXPECT_TRUE(in.Has(kept)) << fs::path(kept);
    const std::string text = in.Log();
    EXPECT_NE(text.find("orphan removed: data/maps/m2.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("orphan removed: data/maps/readme.txt"), std::string::npos) << text;
}

// The scan's listings stand in for listing the folders again.
TEST(RemoveOrphans, ListingsOfTheScanServeAsWell) {
    Install in;
    for (const wchar_t* f : {L"data\\maps\\m1.bin", L"data\\maps\\m2.bin", L"data\\maps\\keep.log", L"data\\x.bin"})
        Touch(in.root / f);
    // The second path is listed but not on disk, so the scan also meets a missing file in a folder
    // that exists.
    const std::vector<AssetDesc> assets = Assets({"data/maps/m1.bin", "data/maps/gone.bin"});
    std::vector<fs::path> files;
    for (const AssetDesc& a : assets) files.push_back(in.root / PathFromUtf8(a.path));
    FolderListings listings;
    // Fills the listings while it reads sizes and times. The files have to be in place before
    // this, as a listing shows the folder as it was when read.
    ReadSizesAndTimes(files, &listings);
    // Without this check the test could pass by listing the folder again and say nothing about the
    // handed-in listings.
    ASSERT_NE(listings.Find(in.root / PathFromUtf8("data/maps")), nullptr);
    EXPECT_EQ(RemoveOrphans(in.root, assets, &listings), 1);
    EXPECT_TRUE(in.Has(L"data\\maps\\m1.bin"));
    EXPECT_FALSE(in.Has(L"data\\maps\\m2.bin"));
    EXPECT_TRUE(in.Has(L"data\\maps\\keep.log"));
    EXPECT_TRUE(in.Has(L"data\\x.bin"));
    EXPECT_NE(in.Log().find("orphan removed: data/maps/m2.bin"), std::string::npos);
}

TEST(RemoveOrphans, CaseOfTheManifestPathDoesNotMatter) {
    Install in;
    Touch(in.root / L"data" / L"maps" / L"m1.bin");
    Touch(in.root / L"data" / L"maps" / L"m2.bin");
    // Folder and file names both differ in case from those on disk. An exact comparison would take
    // m1.bin for an orphan and delete it.
    EXPECT_EQ(RemoveOrphans(in.root, Assets({"Data/Maps/M1.bin"})), 1);
    EXPECT_TRUE(in.Has(L"data\\maps\\m1.bin"));
    EXPECT_FALSE(in.Has(L"data\\maps\\m2.bin"));
}

TEST(RemoveOrphans, ManifestOfTopLevelFilesRemovesNothing) {
    Install in;
    Touch(in.root / L"Game.exe");
    Touch(in.root / L"stray.dat");
    Touch(in.root / L"data" / L"y.bin");
    // Paths without a folder part do not make the install folder itself a place to clean, so
    // stray.dat stays although it is not listed.
    EXPECT_EQ(RemoveOrphans(in.root, Assets({"Game.exe", "launcher.exe"})), 0);
    EXPECT_TRUE(in.Has(L"stray.dat"));
    EXPECT_TRUE(in.Has(L"data\\y.bin"));
}

TEST(RemoveOrphans, KeptKinds) {
    // A path is kept for its extension, for its exact file name, or for a folder such as logs,
    // cache or profiles at any depth. The empty path is kept too.
    const char* kept[] = {"a/b/x.log",        "a/x.tmp",        "a/x.bad",     "a/x.new",          "a/x.old",
                          "a/x.pdb",          "a/news.json",    "a/keymap.json", "a/pakstate.bin",  "a/settings.json",
                          "a/apply.journal",  "a/launcher2.exe", "a/scan_cache.bin", "tmp/a/x.bin", "a/logs/x.bin",
                          "a/cache/x",        "crash/x",        "a/b/profiles/c", ""};
    for (const char* p : kept) EXPECT_TRUE(IsNeverRemoved(p)) << p;
    // The near misses: tmp and logs count as folders but not as the last part of a path, cachex
    // and .log2 show that whole names must match, and .log is a name with a leading dot, not an
    // extension.
    const char* removable[] = {"a/x.bin", "a/tmp", "a/logs", "x.log2", "a/cachex/y", ".log"};
    for (const char* p : removable) EXPECT_FALSE(IsNeverRemoved(p)) << p;
}

// A manifest folder reached through a link: its files are named by the listing, not by
// where the link leads, so listed files stay and the unlisted one goes.
TEST(RemoveOrphans, FolderThroughALinkKeepsItsListedFiles) {
    Install in;
    const fs::path target = in.dir / L"elsewhere" / L"maps";
    Touch(target / L"m1.bin");
    Touch(target / L"m2.bin");
    fs::create_directories(in.root / L"data");
    // The link is made by the host's ln command, so both paths are first turned into the host's
    // form.
    const HostRun link = RunHost({"ln", "-s", UnixPath(target), UnixPath(in.root / L"data" / L"maps")});
    ASSERT_EQ(link.code, 0) << link.err;
    // Proves the link resolves before the cleanup runs; with a dead link the files would seem to
    // be missing.
    ASSERT_TRUE(in.Has(L"data\\maps\\m1.bin"));
    // Deleting through the link removes the real file in the target folder, as the checks on
    // target below show.
    EXPECT_EQ(RemoveOrphans(in.root, Assets({"data/maps/m1.bin"})), 1);
    EXPECT_TRUE(fs::exists(target / L"m1.bin"));
    EXPECT_FALSE(fs::exists(target / L"m2.bin"));
}

// The staging folder goes with everything in it, but a link to a folder inside it is not
// followed: what it points to stays untouched. (Windows removes the link itself; Wine
// cannot remove a link of the host's, so the folder that holds it may stay there.)
TEST(RemoveTreeNoFollow, RemovesTheTreeButNotWhatALinkPointsTo) {
    Install in;
    const fs::path outside = in.dir / L"outside";
    Touch(outside / L"keep.bin");
    Touch(outside / L"deeper" / L"keep too.bin");
    const fs::path tree = in.dir / L"staging";
    Touch(tree / L"objects" / L"a.bin");
    Touch(tree / L"deep" / L"er" / L"b.bin");
    Touch(tree / L"apply.journal");
    fs::create_directories(tree / L"empty");
    const HostRun link = RunHost({"ln", "-s", UnixPath(outside), UnixPath(tree / L"objects" / L"linked")});
    ASSERT_EQ(link.code, 0) << link.err;
    // The file must be reachable through the link beforehand, or its survival would prove nothing.
    ASSERT_TRUE(fs::exists(tree / L"objects" / L"linked" / L"keep.bin"));

    // The tree mixes files, nested folders, an empty folder and the link, so each kind is met in
    // one call.
    RemoveTreeNoFollow(tree);
    EXPECT_EQ(ReadFile(outside / L"keep.bin"), "x");
    EXPECT_EQ(ReadFile(outside / L"deeper" / L"keep too.bin"), "x");
    // The folder objects is left out of this list because the link may remain in it; its ordinary
    // file has to be gone all the same.
    for (const wchar_t* gone : {L"objects\\a.bin", L"deep", L"apply.journal", L"empty"})
        EXPECT_FALSE(fs::exists(tree / gone)) << fs::path(gone);

    // A link given as the tree itself is not followed either.
    const fs::path other = in.dir / L"other";
    const HostRun top = RunHost({"ln", "-s", UnixPath(outside), UnixPath(other)});
    ASSERT_EQ(top.code, 0) << top.err;
    // Only the content behind the link is checked afterwards, not whether the link itself is still
    // there.
    RemoveTreeNoFollow(other);
    EXPECT_EQ(ReadFile(outside / L"keep.bin"), "x");

    // A tree without links has to vanish completely, including its top folder.
    const fs::path plain = in.dir / L"plain";
    Touch(plain / L"a" / L"b" / L"c.bin");
    RemoveTreeNoFollow(plain);
    EXPECT_FALSE(fs::exists(plain));
    RemoveTreeNoFollow(plain);  // gone already: nothing happens
}

}  // namespace
