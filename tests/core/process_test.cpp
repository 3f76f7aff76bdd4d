// Launching programs and finding a running game client, with real processes: copies of the
// sample game client started from scratch folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/process.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The tests start copies of this build product, since the folder and the file name are what they
// vary.
fs::path SampleGame() { return BuildDir() / L"sample" / L"Game.exe"; }

// A copy of the sample client under the given name, started with "--linger" so that it runs
// while the test looks for it.
struct RunningCopy {
    // Constructors cannot use the ASSERT macros, which return from the function, so each test
    // asserts process.started() itself before it searches.
    Process process;
    RunningCopy(const fs::path& folder, const std::wstring& name) {
        fs::create_directories(folder);
        const fs::path exe = folder / name;
        // The copy's file name becomes the process name, so GAME.EXE or Alpha.exe needs no second
        // sample program.
        fs::copy_file(SampleGame(), exe, fs::copy_options::overwrite_existing);
        process = Process::Start(Quote(exe.native()) + L" --linger=60", folder);
        // Running once it has recorded its start.
        WaitFor([&] { return fs::exists(folder / L"game_runs.txt"); }, 20s);
    }
};

// The log of the calls made while it is alive.
struct CapturedLog {
    // Members are built before the constructor body runs, so the folder exists when the log is
    // opened in it.
    ScratchDir dir{"log"};
    CapturedLog() { log::Open(dir / L"launcher.log"); }
    // Closes the log before reading it. Call it after the calls under test, because later messages
    // are not captured.
    std::string Text() {
        log::Close();
        return ReadFile(dir / L"launcher.log");
    }
};

// The program path is quoted even when it has no space, the arguments follow unchanged after one
// space, and empty arguments leave no trailing space.
TEST(LaunchCommandLine, QuotedPathAndArguments) {
    EXPECT_EQ(LaunchCommandLine(L"C:\\Games\\X\\Game.exe", ""), L"\"C:\\Games\\X\\Game.exe\"");
    EXPECT_EQ(LaunchCommandLine(L"C:\\My Games\\Game.exe", "--token=abc"),
              L"\"C:\\My Games\\Game.exe\" --token=abc");
}

TEST(LaunchProcess, StartsTheProgramWithItsArgumentText) {
    // The sample client says what its "--token=" argument held, never the token itself.
    const std::string wellFormed(64, 'c');
    // The client takes 64 lower-case characters as well-formed. Six are too few and 64 capitals
    // are refused, so the third case also shows that the text arrives with its case unchanged.
    const struct {
        std::string arguments;
        std::string recorded;
    } cases[] = {
        {"--token=" + wellFormed, "token: well-formed\r\n"},
        {"--token=abc123", "token: malformed\r\n"},
        {"--token=" + std::string(64, 'C'), "token: malformed\r\n"},
        {"", "token: none\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ScratchDir scratch("launch");
        // The space in the folder name puts the quoting to work: unquoted, the command line could
        // be split after "My".
        const fs::path folder = scratch / L"My Game";
        fs::create_directories(folder);
        fs::copy_file(SampleGame(), folder / L"Game.exe");
        CapturedLog captured;
        ASSERT_TRUE(LaunchProcess(folder / L"Game.exe", folder, c.arguments)) << captured.Text();
        // Waits for the line break and not just for the file, which can exist before its line has
        // been written.
        ASSERT_TRUE(WaitFor([&] { return ReadFile(folder / L"game_runs.txt").find('\n') != std::string::npos; }, 20s));
        EXPECT_EQ(ReadFile(folder / L"game_runs.txt"), c.recorded);
        const std::string logged = captured.Text();
        // The token of the first case must not appear in the launcher's own log, even though the
        // launch received it.
        EXPECT_EQ(logged.find(wellFormed), std::string::npos) << logged;
    }
}

TEST(LaunchProcess, RunsInTheGivenWorkingFolder) {
    ScratchDir scratch("launch");
    const fs::path cmd = fs::path(L"C:\\windows\\system32\\cmd.exe");
    // Without an argument, cd prints the current folder. The relative cwd.txt also lands there, so
    // finding it in the scratch folder already shows where cmd ran.
    ASSERT_TRUE(LaunchProcess(cmd, scratch.path(), "/c cd > cwd.txt"));
    // cmd creates the redirection target before cd writes to it, hence the wait for content.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(scratch / L"cwd.txt") && !ReadFile(scratch / L"cwd.txt").empty(); }, 20s));
    const std::string cwd = ReadFile(scratch / L"cwd.txt");
    // Comparing only the last folder name keeps a different spelling of the leading path from
    // failing the test.
    EXPECT_NE(cwd.find(scratch.path().filename().string()), std::string::npos) << cwd;
}

TEST(LaunchProcess, MissingFileLogsTheSystemError) {
    ScratchDir scratch("launch");
    CapturedLog captured;
    EXPECT_FALSE(LaunchProcess(scratch / L"missing.exe", scratch.path(), ""));
    const std::string text = captured.Text();
    // Windows error 2 is ERROR_FILE_NOT_FOUND. The message must carry both the full path and the
    // code.
    EXPECT_NE(text.find("CreateProcess failed for " + (scratch / L"missing.exe").string() + " (win32 2)"),
              std::string::npos)
        << text;
}

TEST(FolderCompare, TheFolderAndBelowCountSiblingsDoNot) {
    const fs::path base = L"C:\\Games\\X";
    struct Case {
        const wchar_t* folder;
        bool counts;
    };
    // C:\Games\X2 begins with the text of the base and still must not count, so a plain prefix
    // comparison would fail here. The parent C:\Games does not count either.
    const Case cases[] = {
        {L"C:\\Games\\X", true},   {L"C:\\Games\\X\\bin", true}, {L"c:\\games\\x", true},
        {L"C:\\Games\\X2", false}, {L"D:\\Other", false},        {L"C:\\Games", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSameOrBelowFolder(base, c.folder), c.counts) << fs::path(c.folder);
}

TEST(FolderCompare, OnlyAsciiLettersIgnoreCase) {
    EXPECT_TRUE(EqualsIgnoreAsciiCase(L"GAME.EXE", L"game.exe"));
    // These are the capital and small forms of one letter, 0x20 apart just like A and a, but
    // outside the ASCII range that is folded.
    EXPECT_FALSE(EqualsIgnoreAsciiCase(L"\u00C7.exe", L"\u00E7.exe"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase(L"game.ex", L"game.exe"));
}

TEST(FolderCompare, TrailingSeparatorIsDropped) {
    ScratchDir scratch("norm");
    EXPECT_EQ(NormalizeDirForCompare(scratch.path().native() + L"\\"), NormalizeDirForCompare(scratch.path()));
    // A drive root keeps its separator, because "C:" alone means the current folder on that drive.
    EXPECT_EQ(NormalizeDirForCompare(L"C:\\"), fs::path(L"C:\\"));
}

TEST(FindRunningGameProcess, MatchesClientsOfThisInstallationOnly) {
    ScratchDir scratch("running");
    const fs::path install = scratch / L"inst";
    // Upper-case name and bin subfolder together: a match needs both the case-blind name
    // comparison and the search below the installation folder.
    RunningCopy client(install / L"bin", L"GAME.EXE");
    ASSERT_TRUE(client.process.started());

    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, install), "Game.exe");
    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, install.native() + L"\\"), "Game.exe");
    EXPECT_EQ(FindRunningGameProcess({"Other.exe", "Game.exe"}, install), "Game.exe");
    // Both entries match the one process. The earlier entry is returned, spelled as in the list
    // and not as the process is named.
    EXPECT_EQ(FindRunningGameProcess({"game.EXE", "Game.exe"}, install), "game.EXE");
    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, install / L"bin"), "Game.exe");
    // A sibling whose name only begins with the base's, and an unrelated folder.
    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, scratch / L"ins"), "");
    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, scratch / L"other"), "");
    EXPECT_EQ(FindRunningGameProcess({}, install), "");
    EXPECT_EQ(FindRunningGameProcess({"", "Other.exe"}, install), "");
}

TEST(FindRunningGameProcess, FirstProcessThatCountsDecides) {
    ScratchDir scratch("running");
    const fs::path install = scratch / L"inst";
    RunningCopy first(install, L"Alpha.exe");
    // Built after the first copy has recorded its start, which makes Alpha the older process.
    // Swapping the two declarations would change the expected answer.
    RunningCopy second(install / L"sub", L"Beta.exe");
    ASSERT_TRUE(first.process.started() && second.process.started());
    // The snapshot lists the older process first, whatever order the names come in.
    EXPECT_EQ(FindRunningGameProcess({"Beta.exe", "Alpha.exe"}, install), "Alpha.exe");
    // With Alpha ended, Beta in the subfolder becomes the first process that counts.
    first.process.Kill();
    EXPECT_EQ(FindRunningGameProcess({"Beta.exe", "Alpha.exe"}, install), "Beta.exe");
}

TEST(FindRunningGameProcess, ClientOfAnotherFolderDoesNotCount) {
    ScratchDir scratch("running");
    RunningCopy elsewhere(scratch / L"elsewhere", L"Game.exe");
    ASSERT_TRUE(elsewhere.process.started());
    fs::create_directories(scratch / L"inst");
    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, scratch / L"inst"), "");
    // The same client is found under its own folder, so the empty result above came from the
    // folder check and not from a client that had stopped.
    EXPECT_EQ(FindRunningGameProcess({"Game.exe"}, scratch / L"elsewhere"), "Game.exe");
}

}  // namespace
