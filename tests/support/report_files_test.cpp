// The file listings and installation checks of the system report, against folders the
// tests make (real files, real version resources, real processes).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "screen/format.h"
#include "support/report_files.h"
#include "support/system_report.h"
#include "testkit/child_run.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMoment = 1700000000;  // 2023-11-14 22:13:20 UTC

// Windows file times count 100 ns ticks from 1601, which is 11644473600 seconds before the Unix
// epoch. Unix time 0 thus becomes 116444736000000000, and one second adds 10000000.
std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
    return static_cast<std::uint64_t>(unixSeconds * 10000000LL + 116444736000000000LL);
}

// A file of the given bytes, last written at kMoment.
void MakeFile(const fs::path& path, std::string_view bytes) {
    // The bytes go first, because writing them would move the last write time away from kMoment.
    WriteFile(path, bytes);
    SetLastWriteTime(path, kMoment);
}

// The expected line: name left-aligned in 34 columns, size right-aligned in 12, then the local
// time. It holds only for files written at kMoment, which is why the tests here make them with
// MakeFile.
std::string ListingLine(std::string_view name, std::uint64_t size, std::string_view version = {}) {
    std::string line = fmt::format("  {:<34}{:>12}  {}", name, FormatBytes(size), FormatLocalTime(kMoment));
    if (!version.empty()) line += fmt::format("  v{}", version);
    return line + "\n";
}

// The lines of one section of a report, up to the next section.
std::string SectionOf(const std::string& report, const std::string& name) {
    // The newlines on both sides make the header match only as a whole line, so the same words
    // inside another line are not taken for a section.
    const std::string header = "\n[" + name + "]\n";
    const auto begin = report.find(header);
    if (begin == std::string::npos) return "(section missing)";
    const auto start = begin + header.size();
    // Sections are separated by an empty line. The match begins at that line's newline, so the
    // result keeps the newline of its own last line: "  (none)\n\n[Next]" gives "  (none)\n".
    const auto end = report.find("\n[", start);
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Installation(const fs::path& root) {
    ReportWriter report;
    WriteInstallation(report, root);
    return report.text;
}

// A copy of the sample game client that runs (for a minute) from the folder.
struct RunningGame {
    Process process;
    explicit RunningGame(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(BuildDir() / L"sample" / L"Game.exe", folder / L"Game.exe", fs::copy_options::overwrite_existing);
        // The token on the command line is a marker: a report that contained the word SECRET would
        // have read the arguments of the process.
        process = Process::Start(Quote((folder / L"Game.exe").native()) + L" --linger=60 --token=SECRET", folder);
        // The game writes game_runs.txt once it is up, so a report made after this wait meets a
        // live client.
        WaitFor([&] { return fs::exists(folder / L"game_runs.txt"); }, 20s);
    }
};

}  // namespace

// Code-unit order puts upper case before lower case: B.pak and GAME2.EXE come before a.pak, and
// GAME2.EXE before Game.exe because 'A' (0x41) is less than 'a' (0x61).
TEST(ReportFiles, RootListingIsSortedByCodeUnitsWithDetailsAndVersions) {
    ScratchDir root("files-root");
    MakeFile(root / L"b.txt", "");
    MakeFile(root / L"a.pak", "0123456789");
    MakeFile(root / L"B.pak", std::string(1536, 'p'));
    MakeFile(root / L"plain.dll", "no version resource here");
    // The launcher's own program file serves as the sample because it carries a version resource.
    // Both copies have the same bytes, yet only Game.exe is expected to show a version, so the
    // case of the name matters.
    const std::string launcher = ReadFile(LauncherExe());
    MakeFile(root / L"Game.exe", launcher);
    MakeFile(root / L"GAME2.EXE", launcher);
    fs::create_directories(root / L"sub");
    // Neither the folder nor this file may appear: the root listing does not descend and does not
    // show folders.
    MakeFile(root / L"sub" / L"inner.txt", "not listed");

    std::string report;
    ListDirectoryFiles(report, root.path(), L"");
    EXPECT_EQ(report, ListingLine("B.pak", 1536) + ListingLine("GAME2.EXE", launcher.size()) +
                          ListingLine("Game.exe", launcher.size(), "1.0.0.0") + ListingLine("a.pak", 10) +
                          ListingLine("b.txt", 0) + ListingLine("plain.dll", 24));
    EXPECT_NE(report.find("        0.00B  "), std::string::npos);  // zero bytes, right-aligned in 12 columns

    std::string packs;
    ListDirectoryFiles(packs, root.path(), L".pak");
    EXPECT_EQ(packs, ListingLine("B.pak", 1536) + ListingLine("a.pak", 10));
    EXPECT_EQ(GetFileVersionString(root / L"Game.exe"), "1.0.0.0");
    // A file without a version resource and a file that does not exist both give an empty string,
    // which a listing line shows as no version at all.
    EXPECT_EQ(GetFileVersionString(root / L"plain.dll"), "");
    EXPECT_EQ(GetFileVersionString(root / L"missing.exe"), "");
}

TEST(ReportFiles, AssetPacksNeedTheExactExtension) {
    ScratchDir root("files-packs");
    const fs::path base = root / L"assets" / L"base";
    std::string missing;
    // The folder has not been made yet, so this covers a missing folder; the second listing below
    // covers one that has entries but no match.
    ListDirectoryFiles(missing, base, L".pak");
    EXPECT_EQ(missing, "  (none)\n");
    MakeFile(base / L"readme.txt", "x");
    // A name that is only a dot and letters has no extension for std::filesystem, so ".pak" does
    // not match itself.
    MakeFile(base / L".pak", "no extension at all");
    MakeFile(base / L"upper.PAK", "x");
    // A folder with a matching name must not be listed as a pack.
    fs::create_directories(base / L"folder.pak");
    std::string none;
    ListDirectoryFiles(none, base, L".pak");
    EXPECT_EQ(none, "  (none)\n");
    EXPECT_NE(SectionOf(Installation(root.path()), "Asset packs (assets/base)").find("  (none)\n"), std::string::npos);
}

TEST(ReportFiles, TimesOutsideTheLocalTimeRangeShowADash) {
    ScratchDir root("files-times");
    WriteFile(root / L"old.bin", "x");
    SetLastWriteTime(root / L"old.bin", -1);  // 1969-12-31 23:59:59 UTC
    std::string report;
    ListDirectoryFiles(report, root.path(), L"");
    EXPECT_EQ(report, fmt::format("  {:<34}{:>12}  -\n", "old.bin", "1.00B"));

    DirectoryEntry entry;
    entry.sizeKnown = true;
    entry.timeKnown = true;
    // One second past the last time that can be shown. The size was never set and prints as zero,
    // so only the time turns into a dash.
    entry.writeTime = FileTimeOf(kLatestLocalTime + 1);
    EXPECT_EQ(FormatFileDetails(entry), "       0.00B  -");
    entry.writeTime = FileTimeOf(kMoment);
    // An unknown size also becomes a dash, right-aligned in the same 12 columns so that the times
    // stay in line.
    entry.sizeKnown = false;
    EXPECT_EQ(FormatFileDetails(entry), "           -  " + FormatLocalTime(kMoment));
    EXPECT_EQ(FileTimeToUnixSeconds(0), -11644473600LL);
    // The division drops the fraction toward zero on both sides of the epoch: 19999999 ticks are
    // 1.9999999 seconds and give 1, and the same distance before it gives -1, not -2.
    EXPECT_EQ(FileTimeToUnixSeconds(116444736000000000ULL + 19999999), 1);
    EXPECT_EQ(FileTimeToUnixSeconds(116444736000000000ULL - 19999999), -1);
}

TEST(ReportFiles, CrashDumpsAreListedFromEveryFolderBelowTheCrashFolder) {
    ScratchDir root("files-crash");
    EXPECT_EQ(SectionOf(Installation(root.path()), "Crash dumps (not included, listed only)"), "  (none)\n");
    const fs::path crash = root / L"engine" / L"crash";
    MakeFile(crash / L"a.dmp", std::string(2048, 'd'));
    MakeFile(crash / L"old" / L"b.dmp", "dump");
    MakeFile(crash / L"old" / L"deeper" / L"c.dmp", "dump");
    // As with packs, the extension is compared with its case, so .DMP is not listed.
    MakeFile(crash / L"upper.DMP", "not a dump here");
    MakeFile(crash / L"breadcrumbs_1.bin", "not a dump");
    const std::string section = SectionOf(Installation(root.path()), "Crash dumps (not included, listed only)");
    const std::string details = "  " + FormatLocalTime(kMoment) + "\n";
    // A set, because the order in which the folders are walked is not part of what is checked.
    std::set<std::string> lines;
    for (std::size_t at = 0; at < section.size();) {
        const auto end = section.find('\n', at);
        lines.insert(section.substr(at, end + 1 - at));
        at = end + 1;
    }
    // Dumps are named by their path below the crash folder, in a column of 48 instead of 34 to
    // leave room for the subfolders.
    EXPECT_EQ(lines, (std::set<std::string>{
                         fmt::format("  {:<48}{:>12}{}", "a.dmp", "2.00KB", details),
                         fmt::format("  {:<48}{:>12}{}", "old\\b.dmp", "4.00B", details),
                         fmt::format("  {:<48}{:>12}{}", "old\\deeper\\c.dmp", "4.00B", details),
                     }))
        << section;
}

TEST(ReportFiles, InstallationChecks) {
    ScratchDir scratch("files-install");
    const fs::path root = scratch / L"Oyun Klas\u00f6r\u00fc";
    fs::create_directories(root);
    // With no engine folder the installation counts as not writable, and the check must not create
    // that folder just to find out.
    const std::string withoutEngine = Installation(root);
    EXPECT_NE(withoutEngine.find("  Writable              NO\n"), std::string::npos) << withoutEngine;
    EXPECT_FALSE(fs::exists(root / L"engine"));
    EXPECT_NE(withoutEngine.find("  Path                  " + PathToUtf8(root) + "\n"), std::string::npos);
    EXPECT_NE(withoutEngine.find("  Path flags            non-ASCII path; \n"), std::string::npos);
    EXPECT_NE(withoutEngine.find("  Drive space           "), std::string::npos);
    EXPECT_NE(withoutEngine.find("  Content               0.00B in 0 files\n"), std::string::npos);
    EXPECT_NE(withoutEngine.find("\n[Install root files]\n  (none)\n"), std::string::npos);

    // The three sizes add up to a round figure: 1000 + 24 + 1024 = 2048 bytes, shown as 2.00KB in
    // 3 files.
    MakeFile(root / L"engine" / L"engine.log", std::string(1000, 'l'));
    MakeFile(root / L"engine" / L"crash" / L"x.dmp", std::string(24, 'x'));
    MakeFile(root / L"assets" / L"base" / L"base.pak", std::string(1024, 'p'));
    const std::string withEngine = Installation(root);
    EXPECT_NE(withEngine.find("  Writable              yes\n"), std::string::npos) << withEngine;
    // The write check leaves nothing behind in the engine folder.
    EXPECT_FALSE(fs::exists(root / L"engine" / L".support_write_probe"));
    EXPECT_NE(withEngine.find("  Content               2.00KB in 3 files\n"), std::string::npos) << withEngine;
    EXPECT_NE(withEngine.find("  Client running        no\n"), std::string::npos);
}

TEST(ReportFiles, ARunningClientCountsOnlyFromTheInstallation) {
    ScratchDir scratch("files-client");
    const fs::path root = scratch / L"Game";
    {
        // "Game2" begins with the text "Game", so comparing the two paths as plain strings would
        // wrongly place this client inside the installation.
        RunningGame elsewhere(scratch / L"Game2");
        fs::create_directories(root);
        EXPECT_NE(Installation(root).find("  Client running        no\n"), std::string::npos);
    }
    // A client in a subfolder of the installation counts too, not only one directly in its root.
    RunningGame inside(root / L"bin");
    const std::string report = Installation(root);
    EXPECT_NE(report.find("  Client running        yes (Game.exe)\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("SECRET"), std::string::npos);  // the game's command line is never read
}

// Wine's file names are UTF-8 on the host, so no file can carry an unpaired surrogate
// here; an installation path can.
TEST(ReportFiles, IllFormedPathsAreWrittenWithReplacementCharacters) {
    ScratchDir scratch("files-surrogate");
    const fs::path odd = scratch / std::wstring(L"bad\xD800name");
    // The lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD. The same
    // conversion is then expected in the Path line, where a throwing one would cost the whole
    // report.
    EXPECT_EQ(PathToUtf8(odd.filename()), "bad\xEF\xBF\xBDname");
    std::string report;
    ASSERT_NO_THROW(report = Installation(odd));
    EXPECT_NE(report.find("  Path                  " + PathToUtf8(scratch.path()) + "\\bad\xEF\xBF\xBDname\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  Path flags            non-ASCII path; \n"), std::string::npos);
}

TEST(ReportFiles, WalksSkipNothingTheyCanReadAndListNothingMissing) {
    ScratchDir root("files-walk");
    // A missing folder, a folder below a missing one and a plain file all give an empty list
    // instead of an error, so callers need no check of their own.
    EXPECT_TRUE(ListFolderEntries(root / L"missing").empty());
    EXPECT_TRUE(ListFolderEntries(root / L"missing" / L"deeper").empty());
    WriteFile(root / L"file.txt", "x");
    EXPECT_TRUE(ListFolderEntries(root / L"file.txt").empty());
    fs::path deep = root.path();
    // Twelve nested folders, d0 to d11, show that the walk reaches a file far below the root.
    for (int i = 0; i < 12; ++i) deep /= L"d" + std::to_wstring(i);
    WriteFile(deep / L"leaf.txt", "leaf");
    std::vector<std::string> seen;
    WalkFolderTree(root.path(), [&](const DirectoryEntry& e) {
        // The walk hands over folders as well as files, so the folders are filtered out here.
        if (e.isFile) seen.push_back(PathToUtf8(e.name));
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"file.txt", "leaf.txt"}));
    EXPECT_TRUE(ContainsIgnoreCase("C:\\PROGRAM FILES (X86)\\T", "program files"));
    EXPECT_TRUE(ContainsIgnoreCase("abc", ""));
    EXPECT_FALSE(ContainsIgnoreCase("ab", "abc"));
    EXPECT_FALSE(ContainsIgnoreCase("\xC3\x96NEDR\xC4\xB0VE", "onedrive"));  // only A to Z are folded
}
