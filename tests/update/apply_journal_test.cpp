/*
 * Writes apply journals, either through the real writer or as hand-made text, and reads them back
 * to pin down the format: a magic line, then a line per entry with digest, size, compressed size,
 * flag and path. Entry builds the descriptors for the writer, while ReadText puts raw text where
 * the reader looks for it. The tests cover a full round trip, the loose spellings the reader
 * takes, the texts it refuses, and the limit on entries. Each test works in its own scratch
 * folder, so none depends on another.
 */
#include <gtest/gtest.h>

#include <string>

#include "testkit/testkit.h"
#include "update/apply_journal.h"

using namespace launcher;
using namespace launcher::test;

namespace {

// 64 lower-case hex digits, the text of a 32-byte digest. It need not match any content, because
// the reader checks only its form.
const std::string kHex = "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85";

AssetDesc Entry(std::string path, std::uint64_t size, std::uint64_t compressedSize, bool lz4, std::uint8_t seed) {
    AssetDesc a;
    a.path = std::move(path);
    a.pathHash = PathHash(a.path);
    // Gives each seed its own run of bytes, so mixed-up entries would show: seed 1 starts 3, 4, 5
    // and seed 2 starts 6, 7, 8. The cast wraps values above 255.
    for (std::size_t i = 0; i < a.blake3.size(); ++i) a.blake3[i] = static_cast<std::uint8_t>(seed * 3 + i);
    a.size = size;
    a.compressedSize = compressedSize;
    a.lz4 = lz4;
    return a;
}

// Overwrites the journal in the folder, so one ScratchDir can serve many texts in turn.
bool ReadText(const ScratchDir& dir, std::string_view text, std::vector<AssetDesc>& entries) {
    WriteFile(ApplyJournalPath(dir.path()), text);
    return ReadApplyJournal(dir.path(), entries);
}

}  // namespace

TEST(ApplyJournal, RoundTripKeepsEveryField) {
    ScratchDir dir("journal");
    const std::filesystem::path staging = dir / L"engine" / L"launcher" / L"tmp";  // made by the writer
    // The values are picked to strain the format: spaces inside paths, a UTF-8 name, an empty
    // file, and 8589934592, which is 2 to the 33rd and would not survive a 32-bit field.
    const std::vector<AssetDesc> written = {
        Entry("a dir/b c.pak", 10, 10, false, 1),
        Entry("Game.exe", 8589934592ULL, 1234, true, 2),
        Entry("d\xC3\xBC/  spaced  name.txt", 0, 0, false, 3),
    };
    EXPECT_FALSE(ApplyJournalExists(staging));
    ASSERT_TRUE(WriteApplyJournal(staging, written));
    EXPECT_TRUE(ApplyJournalExists(staging));
    // No temporary file may stay beside the journal after a successful write.
    EXPECT_FALSE(std::filesystem::exists(staging / L"apply.journal.tmp"));
    EXPECT_EQ(ApplyJournalPath(staging), staging / L"apply.journal");

    const std::string text = ReadFile(ApplyJournalPath(staging));
    EXPECT_TRUE(text.starts_with("VLJ1\n"));
    // The search starts at the space after the digest and ends with the newline, so it fixes the
    // order of the fields and the end of the path without spelling out the digest.
    EXPECT_NE(text.find(" 8589934592 1234 1 Game.exe\n"), std::string::npos);
    EXPECT_NE(text.find(" 10 10 0 a dir/b c.pak\n"), std::string::npos);

    // Starts with an unrelated entry to show that reading replaces the list: three entries must
    // come out, not four.
    std::vector<AssetDesc> read = {Entry("stale", 1, 1, false, 9)};
    ASSERT_TRUE(ReadApplyJournal(staging, read));
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].path, written[i].path);
        // The journal does not store the path hash, so it reads back as 0; code that needs it has
        // to compute it from the path.
        EXPECT_EQ(read[i].pathHash, 0u);
        EXPECT_EQ(read[i].blake3, written[i].blake3);
        EXPECT_EQ(read[i].size, written[i].size);
        EXPECT_EQ(read[i].compressedSize, written[i].compressedSize);
        EXPECT_EQ(read[i].lz4, written[i].lz4);
    }

    // A second write replaces the journal.
    ASSERT_TRUE(WriteApplyJournal(staging, {written[0]}));
    ASSERT_TRUE(ReadApplyJournal(staging, read));
    EXPECT_EQ(read.size(), 1u);
    RemoveApplyJournal(staging);
    EXPECT_FALSE(ApplyJournalExists(staging));
    RemoveApplyJournal(staging);  // a missing journal is fine
}

TEST(ApplyJournal, AcceptedVariants) {
    ScratchDir dir("journal");
    std::vector<AssetDesc> e;
    std::string upper = kHex;
    // The inner cast matters because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Digits of either case are read, while DigestToHex writes lower case, so the result equals
    // kHex again.
    ASSERT_TRUE(ReadText(dir, "VLJ1\n" + upper + " 1 1 0 a.pak\n", e));
    EXPECT_EQ(DigestToHex(e[0].blake3), kHex);

    // A CR after the magic, blank lines anywhere and a missing final newline are all accepted. A
    // CR at the end of an entry is not, as Rejections shows.
    ASSERT_TRUE(ReadText(dir, "VLJ1\r\n\n" + kHex + " 5 3 2 a.pak\n\n\n" + kHex + " 5 5 256 b.pak", e));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].lz4);   // flag 2
    EXPECT_FALSE(e[1].lz4);  // flag 256: low 8 bits are 0
    EXPECT_EQ(e[1].path, "b.pak");

    // Only the start of the first line has to match. Spaces before the digest and between the
    // numbers may repeat.
    ASSERT_TRUE(ReadText(dir, "VLJ1 and more\n  " + kHex + "   7  7 1 x/y z.pak\n", e));
    EXPECT_EQ(e[0].size, 7u);
    EXPECT_EQ(e[0].path, "x/y z.pak");

    // Exactly one separator is skipped: a second space belongs to the path.
    ASSERT_TRUE(ReadText(dir, "VLJ1\n" + kHex + " 1 1 0  a.pak\n", e));
    EXPECT_EQ(e[0].path, " a.pak");
}

TEST(ApplyJournal, Rejections) {
    ScratchDir dir("journal");
    const std::string good = kHex + " 1 1 0 a.pak\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // The cases stay close to an accepted text so that one rule is tested at a time. For example,
    // "z" plus 63 digits keeps the length of 64 and breaks only the digit check, and 4294967296 is
    // the first flag that no longer fits 32 bits. A journal without entries is refused too, and
    // one bad line spoils the good ones around it.
    const Case cases[] = {
        {"empty file", ""},
        {"magic only", "VLJ1\n"},
        {"magic and blank lines", "VLJ1\n\n\n"},
        {"short magic", "VLJ\n" + good},
        {"other magic", "VLJ2\n" + good},
        {"entry ending in CR", "VLJ1\n" + kHex + " 1 1 0 a.pak\r\n"},
        {"digest too short", "VLJ1\n" + kHex.substr(1) + " 1 1 0 a.pak\n"},
        {"digest not hex", "VLJ1\nz" + kHex.substr(1) + " 1 1 0 a.pak\n"},
        {"size not a number", "VLJ1\n" + kHex + " x 1 0 a.pak\n"},
        {"flag missing", "VLJ1\n" + kHex + " 1 1\n"},
        {"flag too large", "VLJ1\n" + kHex + " 1 1 4294967296 a.pak\n"},
        {"path missing", "VLJ1\n" + kHex + " 1 1 0\n"},
        {"path empty", "VLJ1\n" + kHex + " 1 1 0 \n"},
        {"unsafe path", "VLJ1\n" + kHex + " 1 1 0 ../a.pak\n"},
        {"absolute path", "VLJ1\n" + kHex + " 1 1 0 /a.pak\n"},
        {"one bad line among good ones", "VLJ1\n" + good + "garbage\n" + good},
    };
    for (const Case& c : cases) {
        std::vector<AssetDesc> e;
        EXPECT_FALSE(ReadText(dir, c.text, e)) << c.name;
    }
    std::vector<AssetDesc> e;
    // The last case left its file behind, so it has to go before the absence of a journal can be
    // tested.
    RemoveApplyJournal(dir.path());
    EXPECT_FALSE(ReadApplyJournal(dir.path(), e));  // no journal at all
}

TEST(ApplyJournal, FiveHundredThousandEntries) {
    ScratchDir dir("journal");
    std::vector<AssetDesc> many;
    many.reserve(kMaxJournalEntries);
    // Fills the journal exactly to its limit. The seed wraps every 256 entries, which does no harm
    // because the paths stay distinct.
    for (std::size_t i = 0; i < kMaxJournalEntries; ++i)
        many.push_back(Entry("data/pack " + std::to_string(i) + ".pak", i, i / 2, i % 2 == 1,
                             static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(WriteApplyJournal(dir.path(), many));
    std::vector<AssetDesc> read;
    ASSERT_TRUE(ReadApplyJournal(dir.path(), read));
    ASSERT_EQ(read.size(), kMaxJournalEntries);
    EXPECT_EQ(read.back().path, many.back().path);
    // Odd indexes are the lz4 ones, and with an even limit the last index is odd.
    EXPECT_EQ(read.back().lz4, true);

    // One more non-empty line rejects the whole journal; blank lines do not count.
    std::string text = ReadFile(ApplyJournalPath(dir.path()));
    WriteFile(ApplyJournalPath(dir.path()), text + "\n\n");
    EXPECT_TRUE(ReadApplyJournal(dir.path(), read));
    // The written text ends in a newline, so the extra entry starts a line of its own and is the
    // one that goes over the limit.
    WriteFile(ApplyJournalPath(dir.path()), text + kHex + " 1 1 0 extra.pak\n");
    EXPECT_FALSE(ReadApplyJournal(dir.path(), read));
}

// The writer makes missing folders, but here the parent is a regular file, so the folder cannot be
// created and the write must report failure.
TEST(ApplyJournal, WriteFailsWhenTheFolderCannotBeMade) {
    ScratchDir dir("journal");
    WriteFile(dir / L"file", "a file where the folder should be");
    EXPECT_FALSE(WriteApplyJournal(dir / L"file" / L"tmp", {Entry("a.pak", 1, 1, false, 1)}));
}
