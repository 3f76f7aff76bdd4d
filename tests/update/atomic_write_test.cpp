/*
 * Checks file replacement in two steps: the content goes to a temporary file beside the target,
 * and that file is then moved over the target. WriteFileAtomic is tested as the whole, and
 * WriteTempFile or CopyToTempFile followed by CommitTempFile as its halves, with the temporary
 * path handed from the first to the second. The tests compare the result code, the target's
 * content and whether a temporary file is left over. Conflicts with a file in use are real ones,
 * made by a second process through FileHolder. The tests that touch the disk do so in a ScratchDir
 * of their own.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "core/text.h"
#include "testkit/held_file.h"
#include "testkit/testkit.h"
#include "update/atomic_write.h"

using namespace launcher;
using namespace launcher::test;

namespace {

// A null module handle means the running program itself. The returned length leaves out the
// terminator, so the path is built from exactly n units.
std::filesystem::path OwnExe() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, n));
}

// Another process that opens the file for reading without delete sharing, as a running
// game holds its files.
class FileHolder : public HeldFile {
public:
    // Sharing only reads lets the test still read the file, while opening it for writing or moving
    // another file over it is refused.
    explicit FileHolder(const std::filesystem::path& file, const std::filesystem::path& program = {})
        : HeldFile(file, FILE_SHARE_READ, program) {}
};

std::int32_t WriteText(const std::filesystem::path& target, std::string_view text) {
    return WriteFileAtomic(target, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The i / 977 term makes blocks differ. i * 131 alone repeats every 256 bytes, so all blocks of
// 65536 would be equal and a swapped or repeated one would go unseen. With it, byte 0 is 0 and
// byte 65536 is 67.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return s;
}

}  // namespace

TEST(AtomicWrite, WritesAndReplaces) {
    ScratchDir dir("atomic");
    const std::filesystem::path target = dir / L"manifest.json";
    EXPECT_EQ(TempPathFor(target), dir / L"manifest.json.tmp");
    // Null data with size 0 is a valid call and creates an empty file.
    EXPECT_EQ(WriteFileAtomic(target, nullptr, 0), kCommitDone);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    EXPECT_EQ(WriteText(target, "new content"), kCommitDone);
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_FALSE(std::filesystem::exists(TempPathFor(target)));

    // Non-ASCII names go through as UTF-16.
    const std::filesystem::path named = dir / PathFromUtf8("d\xC3\xA9j\xC3\xA0 vu.json");
    EXPECT_EQ(WriteText(named, "x"), kCommitDone);
    EXPECT_EQ(ReadFile(named), "x");
}

// Windows names hold up to 255 UTF-16 units; the temporary name must fit as well.
TEST(AtomicWrite, TemporaryNamesOfLongNamesFit) {
    ScratchDir dir("atomic");
    // The lengths straddle the limit: 251 plus the four units of ".tmp" is exactly 255, and from
    // 252 on the name has to be shortened.
    for (std::size_t length : {250u, 251u, 252u, 253u, 254u, 255u}) {
        const std::wstring name = std::wstring(length - 4, L'n') + L".bin";
        const std::filesystem::path target = dir / name;
        const std::filesystem::path temp = TempPathFor(target);
        // The temporary file has to share the target's folder, and so its volume, for the commit
        // to be a plain rename.
        EXPECT_EQ(temp.parent_path(), dir.path()) << length;
        EXPECT_LE(temp.filename().native().size(), kMaxFileNameUnits) << length;
        EXPECT_TRUE(temp.filename().native().ends_with(L".tmp")) << length;
        EXPECT_NE(temp, target);
        if (length <= 251) {
            EXPECT_EQ(temp.filename().native(), name + L".tmp");
        }
        EXPECT_EQ(WriteText(target, "long"), kCommitDone) << length;
        EXPECT_EQ(ReadFile(target), "long") << length;
        EXPECT_FALSE(std::filesystem::exists(temp)) << length;
    }
    // Names that differ only past the cut still get temporary names of their own.
    const std::wstring stem(251, L's');
    // Both names are 254 units long and share their first 251, so cutting alone would give the
    // same temporary name and two writers would overwrite each other's content.
    EXPECT_NE(TempPathFor(dir / (stem + L"1.a")), TempPathFor(dir / (stem + L"2.a")));
    // A cut never splits a surrogate pair.
    std::wstring mixed;
    // Eight pairs add 16 units to the 239 before them, 255 in all. Pairs start at odd positions
    // from 239 on, so a cut at an even position above that would fall inside one.
    for (int i = 0; i < 8; ++i) mixed += L"\xD83D\xDE00";
    const std::wstring name = std::wstring(239, L'q') + mixed;
    const std::wstring cut = TempPathFor(dir / name).filename().native();
    EXPECT_LE(cut.size(), kMaxFileNameUnits);
    // The shortened name has a '~' right after the part it keeps. A high surrogate just before
    // that mark would have lost its other half.
    const std::size_t mark = cut.rfind(L'~');
    ASSERT_NE(mark, std::wstring::npos);
    EXPECT_FALSE(cut[mark - 1] >= 0xD800 && cut[mark - 1] <= 0xDBFF);
}

TEST(AtomicWrite, MissingFolderIsNotCreated) {
    ScratchDir dir("atomic");
    EXPECT_EQ(WriteText(dir / L"no" / L"such" / L"file", "x"), kStageFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / L"no"));
}

TEST(AtomicWrite, TargetHeldOpenByAnotherProcessIsInUse) {
    ScratchDir dir("atomic");
    const std::filesystem::path target = dir / L"Game.pak";
    WriteFile(target, "old content");
    {
        // The holder lives only in this block. Once it is gone the same write succeeds, which
        // shows that the refusal came from the open file.
        FileHolder holder(target);
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(WriteText(target, "new content"), kCommitInUse);
        EXPECT_FALSE(std::filesystem::exists(TempPathFor(target)));
        EXPECT_EQ(ReadFile(target), "old content");

        std::filesystem::path temp;
        // Staging touches only the temporary file, so it succeeds while the target is held; the
        // conflict first shows at the commit.
        ASSERT_EQ(WriteTempFile(target, reinterpret_cast<const std::uint8_t*>("abc"), 3, temp), kStageWritten);
        EXPECT_EQ(CommitTempFile(temp, target), kCommitInUse);
        EXPECT_FALSE(std::filesystem::exists(temp));

        // Windows answers 5 (access denied) here; which one the system gives is worth seeing.
        // Windows answers 5 (access denied) here, and so does Wine.
        WriteFile(temp, "abc");
        // This is the bare system error, without the translation to a commit result.
        // RenameErrorMapping expects CommitResultForError to turn 5 into 2.
        EXPECT_EQ(MoveFileReplacing(temp, target), 5u);
        RemoveFileQuiet(temp);
    }
    EXPECT_EQ(WriteText(target, "new content"), kCommitDone);
    EXPECT_EQ(ReadFile(target), "new content");
}

TEST(AtomicWrite, CommitFailingOtherwiseRemovesTheTemporaryFile) {
    ScratchDir dir("atomic");
    std::filesystem::path temp;
    ASSERT_EQ(WriteTempFile(dir / L"a.bin", reinterpret_cast<const std::uint8_t*>("abc"), 3, temp), kStageWritten);
    EXPECT_EQ(temp, dir / L"a.bin.tmp");
    EXPECT_EQ(ReadFile(temp), "abc");
    // The missing folder makes the move fail for a reason other than a file in use. The caller has
    // nothing to clean up in this case either.
    EXPECT_EQ(CommitTempFile(temp, dir / L"missing" / L"a.bin"), kCommitFailed);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(AtomicWrite, CopyToTempFile) {
    ScratchDir dir("atomic");
    std::filesystem::create_directories(dir / L"out");
    struct Case {
        const wchar_t* name;
        std::size_t size;
    };
    // The sizes cover a last block that is only partly filled, a source that ends exactly on a
    // block boundary, and one without any block.
    for (const Case& c : {Case{L"mid-block", 65536 * 2 + 123}, Case{L"exact blocks", 65536 * 3}, Case{L"empty", 0}}) {
        const std::string content = Pattern(c.size);
        WriteFile(dir / c.name, content);
        std::filesystem::path temp;
        // The first argument only decides where the temporary file goes; the content comes from
        // the second.
        ASSERT_EQ(CopyToTempFile(dir / L"out" / c.name, dir / c.name, temp), kStageWritten) << c.size;
        EXPECT_EQ(ReadFile(temp), content) << c.size;
        EXPECT_EQ(CommitTempFile(temp, dir / L"out" / c.name), kStageWritten);
        EXPECT_EQ(ReadFile(dir / L"out" / c.name), content);
    }
    std::filesystem::path temp;
    EXPECT_EQ(CopyToTempFile(dir / L"x.bin", dir / L"no-source", temp), kStageFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / L"x.bin.tmp"));
    // The source is the file left by the first case above, so only the missing target folder can
    // make this fail.
    EXPECT_EQ(CopyToTempFile(dir / L"nofolder" / L"x.bin", dir / L"mid-block", temp), kStageFailed);
}

TEST(AtomicWrite, RenameErrorMapping) {
    struct Case {
        std::uint32_t error;
        std::int32_t result;
    };
    // Result 2 stands for errors that can pass once another process lets go of the file: access
    // denied, a sharing violation (32), a lock violation (33) or a mapped section still open
    // (1224). The other failures give 3.
    const Case cases[] = {{0, 0}, {5, 2}, {32, 2}, {33, 2}, {1224, 2}, {2, 3}, {3, 3}, {183, 3}, {112, 3}};
    for (const Case& c : cases) EXPECT_EQ(CommitResultForError(c.error), c.result) << c.error;
}

TEST(AtomicWrite, FlushAndRemoveIgnoreMissingFiles) {
    ScratchDir dir("atomic");
    FlushFileToDisk(dir / L"missing");
    RemoveFileQuiet(dir / L"missing");
    WriteFile(dir / L"present", "x");
    FlushFileToDisk(dir / L"present");
    EXPECT_EQ(ReadFile(dir / L"present"), "x");
    RemoveFileQuiet(dir / L"present");
    EXPECT_FALSE(std::filesystem::exists(dir / L"present"));
}

TEST(AtomicWrite, RunningExecutableIsInUse) {
    ScratchDir dir("atomic");
    const std::filesystem::path exe = dir / L"holder.exe";
    // A copy is run, so the test never tries to overwrite its own program.
    std::filesystem::copy_file(OwnExe(), exe);
    const auto sizeBefore = std::filesystem::file_size(exe);
    // This file only gives the second process something to hold; the target under test is the
    // program that process runs from.
    WriteFile(dir / L"other", "x");
    {
        FileHolder running(dir / L"other", exe);  // the copy runs while it is replaced
        ASSERT_TRUE(running.held());
        EXPECT_EQ(WriteText(exe, "not a program"), kCommitInUse);
        EXPECT_FALSE(std::filesystem::exists(TempPathFor(exe)));
    }
    // Checked after the process has ended, so the size shows that the refused write changed
    // nothing.
    EXPECT_EQ(std::filesystem::file_size(exe), sizeBefore);
}
