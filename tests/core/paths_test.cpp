/*
 * Checks the rules about the launcher's folder: where it refuses to run, how a folder becomes the
 * name of its single-instance mutex, and which folders AppPaths derives from the executable. The
 * mutex name depends on FolderHash, so spellings of one folder must hash alike, or two launchers
 * could run from it at once.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "core/paths.h"
#include "testkit/testkit.h"

using namespace launcher;

namespace {

TEST(LaunchPlace, ArchiveAndTemporaryFolders) {
    // Ends in a separator, yet the same folder without one is refused below, so the ending must
    // not count in the comparison.
    const std::wstring temp = L"C:\\Users\\Ada\\AppData\\Local\\Temp\\";
    struct Case {
        const wchar_t* folder;
        bool refused;
    };
    const Case cases[] = {
        {L"D:\\Downloads\\Rar$EXa1234.5678\\Game", true},
        {L"d:\\downloads\\RAR$exa1234.5678\\game", true},
        {L"D:/Downloads/Rar$EXa1234.5678/Game", true},
        {L"C:\\x\\.RarTemp\\Game", true},
        {L"C:/x/.rartemp/Game", true},
        {L"C:\\Users\\Ada\\AppData\\Local\\Temp", true},
        {L"c:\\users\\ada\\appdata\\local\\temp\\7zO1234\\Game", true},
        {L"C:\\Users\\Ada\\AppData\\Local\\Temporary", true},  // a text prefix test
        {L"C:\\Users\\Ada\\AppData\\Local\\Tem", false},
        {L"D:\\Games\\Game", false},
        {L"D:\\Games\\myrar$\\Game", false},  // "rar$" only counts after a separator
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsArchiveOrTempFolder(c.folder, temp), c.refused) << std::filesystem::path(c.folder).string();
    // An empty temporary folder would be a prefix of every path, so it must match nothing. The
    // same holds for one made only of separators, which is empty once they are trimmed.
    EXPECT_FALSE(IsArchiveOrTempFolder(L"C:\\Users\\Ada\\AppData\\Local\\Temp", L""));
    EXPECT_FALSE(IsArchiveOrTempFolder(L"C:\\Anything", L"\\\\"));
}

TEST(LaunchPlace, RealTemporaryFolderIsRefused) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    EXPECT_TRUE(IsRunningFromArchiveOrTemp(std::filesystem::path(temp) / L"Game"));
    EXPECT_FALSE(IsRunningFromArchiveOrTemp(test::BuildDir()));
}

TEST(SingleInstance, FolderHashIgnoresCaseAndTrailingSeparator) {
    const std::uint64_t base = FolderHash(L"C:\\Games\\X");
    EXPECT_EQ(FolderHash(L"c:\\games\\x\\"), base);
    EXPECT_EQ(FolderHash(L"C:/Games/X/"), base);
    EXPECT_EQ(FolderHash(L"C:\\Games\\X\\\\"), base);
    // A "." component is resolved before hashing.
    EXPECT_EQ(FolderHash(L"C:\\Games\\.\\X"), base);
    EXPECT_NE(FolderHash(L"C:\\Games\\Y"), base);
    // A root keeps its separator: "C:\" is not the drive-relative "C:".
    EXPECT_NE(FolderHash(L"C:\\"), FolderHash(L"C:"));
    EXPECT_EQ(FolderHash(L"C:\\"), FolderHash(L"c:\\"));
}

TEST(SingleInstance, FolderHashIsFnv1aOverUtf16) {
    // FNV-1a 64 over the bytes 'a', 0: computed by hand from the offset basis and prime.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The letter is hashed in lower case, each UTF-16 unit with its low byte first: "A" gives
    // 0x61, 0x00. FNV-1a does the xor before the multiplication.
    for (std::uint8_t b : {std::uint8_t{'a'}, std::uint8_t{0}}) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    EXPECT_EQ(FolderHash(L"A"), h);
}

TEST(SingleInstance, MutexName) {
    const std::wstring name = InstanceMutexName(L"C:\\Games\\X");
    EXPECT_EQ(name.rfind(L"Local\\velmora-launcher-", 0), 0u);
    // The 64-bit hash takes 16 hex digits, so the name has a fixed length.
    EXPECT_EQ(name.size(), std::wstring(L"Local\\velmora-launcher-").size() + 16);
    EXPECT_EQ(name, InstanceMutexName(L"c:\\games\\x\\"));
    EXPECT_NE(name, InstanceMutexName(L"C:\\Games\\Y"));
    for (wchar_t c : name.substr(name.size() - 16)) EXPECT_TRUE(iswxdigit(c) && !iswupper(c));
}

TEST(SingleInstance, SecondGuardForTheSameFolderIsNotOwned) {
    test::ScratchDir dir("guard");
    SingleInstanceGuard first = SingleInstanceGuard::Acquire(dir.path());
    SingleInstanceGuard second = SingleInstanceGuard::Acquire(dir.path());
    SingleInstanceGuard other = SingleInstanceGuard::Acquire(dir / L"other");
    EXPECT_TRUE(first.owned);
    EXPECT_FALSE(second.owned);
    // The second guard still holds a handle to the existing mutex, so it needs releasing as well.
    EXPECT_NE(second.mutex, nullptr);
    EXPECT_TRUE(other.owned);
    second.Release();
    other.Release();
    first.Release();
    // A named mutex vanishes with its last handle. Only after all guards of this folder are
    // released can a new one own it.
    SingleInstanceGuard again = SingleInstanceGuard::Acquire(dir.path());
    EXPECT_TRUE(again.owned);
    again.Release();
}

TEST(AppPathsTest, FoldersBelowTheExecutable) {
    const AppPaths paths;
    EXPECT_EQ(paths.exePath.parent_path(), paths.exeDir);
    EXPECT_EQ(paths.launcherDir, paths.exeDir / L"engine" / L"launcher");
    EXPECT_EQ(paths.fontsDir, paths.exeDir / L"engine" / L"fonts");
    // The launcher folder has to exist once AppPaths is constructed; for the fonts folder only the
    // path is checked.
    EXPECT_TRUE(std::filesystem::is_directory(paths.launcherDir));
    EXPECT_EQ(ExeDirectory(), paths.exeDir);
}

}  // namespace
