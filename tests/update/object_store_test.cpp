/*
 * Tests the on-disk object cache: how objects are named, verified, loaded, set aside and pruned,
 * and how memory for decoding is rationed. The file tests work in a ScratchDir; typically they
 * describe some content as an AssetDesc, write bytes at the path derived from it, and then change
 * either the file or a copy of the description to see the mismatch found. The decode budget, the
 * buffer ceiling and the peak commit figure belong to the whole process and not to one test. A
 * test that lowers the ceiling must therefore lift it again, and the budget has to be back at zero
 * after the checks.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <lz4.h>
#include <psapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/text.h"
#include "testkit/content.h"
#include "testkit/testkit.h"
#include "update/file_time.h"
#include "update/object_store.h"

using namespace launcher;
using namespace launcher::test;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Repeatable letters: indexes 0 to 3 give a, e, i, n, and the pattern starts over after 182
// characters, so it packs well. A shorter result is a prefix of a longer one, and neither contains
// anything but lower-case letters.
std::string Content(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s += static_cast<char>('a' + (i * 31 / 7) % 26);
    return s;
}


// An LZ4 asset and its object file written below the folder.
AssetDesc WriteLz4Object(const std::filesystem::path& folder, std::string path, std::string_view content) {
    // Size and digest describe the unpacked content and stay that way; just the flag and the
    // packed size are changed for LZ4.
    AssetDesc a = PlainAsset(std::move(path), content);
    a.lz4 = true;
    const std::string packed = Lz4Block(content);
    a.compressedSize = packed.size();
    // The flag has to be set before this call, because the object's name depends on it.
    WriteFile(ObjectPath(folder, a), packed);
    return a;
}

// Backdates a file by an age in units of 100 ns. The ASSERT macros return from this helper only,
// so the calling test carries on after a failure here.
void SetAge(const std::filesystem::path& file, std::uint64_t ageIn100ns) {
    const std::uint64_t when = CurrentFileTime() - ageIn100ns;
    // FILETIME holds the 64-bit value as two 32-bit halves, the low one first.
    FILETIME t{static_cast<DWORD>(when & 0xffffffffu), static_cast<DWORD>(when >> 32)};
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The two null arguments leave the creation and access times as they are; only the last write
    // time moves.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
}

// At 10,000,000 units a second, an hour is 36,000,000,000, which needs the 64-bit arithmetic.
constexpr std::uint64_t kHour = 3600ULL * kFileTimeUnitsPerSecond;
constexpr std::uint64_t kDay = 24 * kHour;

}  // namespace

TEST(ObjectKey, Naming) {
    const Digest d = Blake3Digest(Bytes("x"));
    const std::string hex = DigestToHex(d);
    struct Case {
        std::string path;
        bool lz4;
        std::string suffix;
    };
    // A plain object takes the extension after the last dot of the file name, lowered, so
    // a/b.tar.GZ gives .gz. Dots in folder names do not count: data.old/file gives none. Game.exe
    // gets no suffix either. An LZ4 object ignores its path's extension and gets .block.lz4.
    const Case cases[] = {
        {"assets/base/Data.PAK", false, ".pak"},
        {"assets/base/World.PAK", true, ".block.lz4"},
        {"World.PAK", true, ".block.lz4"},
        {"Game.exe", false, ""},
        {"a/b.lz4", false, ".lz4"},  // a plain object's suffix never has a second "."
        {"a/b.block.lz4", false, ".lz4"},
        {"readme", false, ""},
        {"data.old/file", false, ""},
        {"a/b.tar.GZ", false, ".gz"},
        {"a/.Hidden", false, ".hidden"},
        {"a.b/c.d/E", false, ""},
        {"d/x.\xC3\x9CX", false, ".\xC3\x9Cx"},  // only ASCII letters are lowered
    };
    for (const Case& c : cases) {
        AssetDesc a;
        a.path = c.path;
        a.blake3 = d;
        a.lz4 = c.lz4;
        EXPECT_EQ(ObjectKey(a), hex + c.suffix) << c.path;
        EXPECT_EQ(ObjectSuffix(a), c.suffix) << c.path;
    }
}

// Equal content as an LZ4 object and as a plain one: two files, whatever the paths.
TEST(ObjectKey, TheTwoKindsNeverShareAName) {
    const Digest d = Blake3Digest(Bytes("same content"));
    // The digest is the same throughout, so the suffix alone must keep the names apart. The
    // closest pairs are here: a/b.block.lz4 as a plain object ends in .lz4, not .block.lz4, and
    // a/b.bad ends in .bad while the packed object's quarantine name ends in .block.lz4.bad.
    for (const char* plainPath : {"Game.exe", "readme", "a/b.lz4", "a/b.block.lz4", "a/b.bad", "data.old/file"}) {
        for (const char* packedPath : {"Game.exe", "assets/base/World.pak", "a/b.lz4"}) {
            AssetDesc plain;
            plain.path = plainPath;
            plain.blake3 = d;
            AssetDesc packed = plain;
            packed.path = packedPath;
            packed.lz4 = true;
            EXPECT_NE(ObjectKey(plain), ObjectKey(packed)) << plainPath << " / " << packedPath;
            // Nor is one kind's object the other's quarantine file.
            EXPECT_NE(ObjectKey(plain), ObjectKey(packed) + ".bad") << plainPath << " / " << packedPath;
            EXPECT_NE(ObjectKey(packed), ObjectKey(plain) + ".bad") << plainPath << " / " << packedPath;
        }
    }
}

TEST(ObjectFile, ReadFileExact) {
    ScratchDir dir("obj");
    WriteFile(dir / L"empty", "");
    WriteFile(dir / L"five", "12345");
    // Starts with two bytes in it, to show that reading an empty file clears what the buffer held
    // before.
    std::vector<std::uint8_t> out{1, 2};
    EXPECT_TRUE(ReadFileExact(dir / L"empty", 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(ReadFileExact(dir / L"five", 5, out));
    EXPECT_EQ(out, Bytes("12345"));
    // The expected size must match exactly. A longer file is refused rather than cut, a shorter
    // one is refused too, and a missing file does not pass as an empty one.
    EXPECT_FALSE(ReadFileExact(dir / L"five", 4, out));
    EXPECT_FALSE(ReadFileExact(dir / L"five", 6, out));
    EXPECT_FALSE(ReadFileExact(dir / L"missing", 0, out));
}

TEST(ObjectFile, UncompressedObjects) {
    ScratchDir dir("obj");
    const std::string content = Content(200000);
    const AssetDesc a = PlainAsset("assets/big.pak", content);
    const std::filesystem::path file = ObjectPath(dir.path(), a);
    EXPECT_FALSE(VerifyObjectFile(file, a));  // missing
    WriteFile(file, content);
    EXPECT_TRUE(VerifyObjectFile(file, a));
    std::vector<std::uint8_t> loaded;
    EXPECT_TRUE(LoadObjectBytes(file, a, loaded));
    EXPECT_EQ(loaded.size(), content.size());
    WriteFile(file, content + "x");  // one byte too long
    EXPECT_FALSE(VerifyObjectFile(file, a));
    std::string changed = content;
    // Content never produces '#', so this surely changes a byte. The length stays at 200,000,
    // which leaves the digest as the only thing that can tell.
    changed[100000] = '#';
    WriteFile(file, changed);  // right size, wrong content
    EXPECT_FALSE(VerifyObjectFile(file, a));
    EXPECT_FALSE(LoadObjectBytes(file, a, loaded));

    // Zero bytes are valid content: the empty file verifies, unlike a missing one.
    const AssetDesc empty = PlainAsset("d/empty.dat", "");
    WriteFile(ObjectPath(dir.path(), empty), "");
    EXPECT_TRUE(VerifyObjectFile(ObjectPath(dir.path(), empty), empty));
}

TEST(ObjectFile, Lz4Objects) {
    ScratchDir dir("obj");
    const std::string content = Content(300000);
    const AssetDesc a = WriteLz4Object(dir.path(), "assets/world.pak", content);
    const std::filesystem::path file = ObjectPath(dir.path(), a);
    ASSERT_LT(a.compressedSize, a.size);
    EXPECT_TRUE(VerifyObjectFile(file, a));
    std::vector<std::uint8_t> loaded;
    ASSERT_TRUE(LoadObjectBytes(file, a, loaded));
    EXPECT_EQ(std::string(loaded.begin(), loaded.end()), content);

    struct Case {
        const char* name;
        AssetDesc asset;
    };
    // Each copy differs from the true description in a single field, while the file on disk stays
    // the same for all of them.
    AssetDesc shorter = a, longer = a, huge = a, hugePacked = a, wrongDigest = a, wrongPacked = a;
    // The block decodes to 300,000 bytes. Declaring 299,999 makes it one byte too long, and
    // 300,001 one byte too short; both must fail.
    shorter.size -= 1;
    longer.size += 1;
    // One above 0x7fffffff, the largest value that the int sizes of the LZ4 interface can carry.
    huge.size = 0x80000000ULL;
    hugePacked.compressedSize = 0x80000000ULL;
    wrongDigest.blake3[0] ^= 1;
    wrongPacked.compressedSize -= 1;
    const Case cases[] = {{"decodes to one byte more than size", shorter},
                          {"decodes to one byte fewer than size", longer},
                          {"size above 0x7fffffff", huge},
                          {"compressed size above 0x7fffffff", hugePacked},
                          {"digest differs", wrongDigest},
                          {"compressed size differs from the file", wrongPacked}};
    for (const Case& c : cases) {
        EXPECT_FALSE(VerifyObjectFile(file, c.asset)) << c.name;
        EXPECT_FALSE(LoadObjectBytes(file, c.asset, loaded)) << c.name;
    }

    // A block that is not LZ4 at all.
    WriteFile(file, std::string(a.compressedSize, '\xff'));
    EXPECT_FALSE(VerifyObjectFile(file, a));
}

TEST(Prune, NoObjectFolderRemovesNothingAndCreatesNothing) {
    ScratchDir dir("prune");
    EXPECT_EQ(PruneObjectCache(dir.path(), {}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / L"objects"));
    // A plain file in the folder's place is treated like a missing folder: nothing is removed.
    WriteFile(dir / L"objects", "a file, not a folder");
    EXPECT_EQ(PruneObjectCache(dir.path(), {}), 0);
}

TEST(Prune, KeepsListedObjectsAndRemovesOtherObjectNames) {
    ScratchDir dir("prune");
    const std::filesystem::path objects = ObjectFolder(dir.path());
    const AssetDesc kept = PlainAsset("a/kept.pak", "kept");
    const AssetDesc keptUtf8 = PlainAsset("a/n\xC3\xA4me.\xC3\xA9x", "accent");  // UTF-8 extension
    const AssetDesc gone = PlainAsset("a/gone.pak", "gone");
    const AssetDesc goneBare = PlainAsset("gone", "bare");
    // The files hold "x", not the content that their names stand for. Pruning goes by name, so the
    // listed ones stay all the same.
    for (const AssetDesc& a : {kept, keptUtf8, gone, goneBare}) WriteFile(ObjectPath(objects, a), "x");
    const std::filesystem::path quarantine = QuarantinePath(ObjectPath(objects, kept));
    WriteFile(quarantine, "bad");
    SetAge(quarantine, kHour);
    std::string upper = DigestToHex(gone.blake3);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // It has no extension, so it does not collide with gone's own .pak object on a file system
    // that ignores case.
    WriteFile(objects / PathFromUtf8(upper), "upper-case digits are not object names");
    WriteFile(objects / L"notes.txt", "other names stay");
    WriteFile(objects / PathFromUtf8(DigestToHex(gone.blake3).substr(0, 63)), "63 digits");
    WriteFile(objects / PathFromUtf8(DigestToHex(gone.blake3) + "x"), "digits then not a dot");
    // A folder whose name has the form of an object name; it must survive, because only files are
    // removed.
    std::filesystem::create_directories(objects / PathFromUtf8(DigestToHex(goneBare.blake3) + ".d"));

    // The three are gone, goneBare and the quarantine file of the kept object. That last one goes
    // although its object stays.
    EXPECT_EQ(PruneObjectCache(dir.path(), {kept, keptUtf8}), 3);
    EXPECT_TRUE(std::filesystem::exists(ObjectPath(objects, kept)));
    EXPECT_TRUE(std::filesystem::exists(ObjectPath(objects, keptUtf8)));
    EXPECT_FALSE(std::filesystem::exists(ObjectPath(objects, gone)));
    EXPECT_FALSE(std::filesystem::exists(ObjectPath(objects, goneBare)));
    EXPECT_FALSE(std::filesystem::exists(quarantine));  // an object's quarantine file goes whatever its age
    EXPECT_TRUE(std::filesystem::exists(objects / PathFromUtf8(upper)));
    EXPECT_TRUE(std::filesystem::exists(objects / L"notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(objects / PathFromUtf8(DigestToHex(gone.blake3).substr(0, 63))));
    EXPECT_TRUE(std::filesystem::exists(objects / PathFromUtf8(DigestToHex(gone.blake3) + "x")));
    EXPECT_TRUE(std::filesystem::is_directory(objects / PathFromUtf8(DigestToHex(goneBare.blake3) + ".d")));
}

TEST(Prune, OtherQuarantineFilesByAge) {
    ScratchDir dir("prune");
    const std::filesystem::path objects = ObjectFolder(dir.path());
    struct Case {
        const wchar_t* name;
        std::uint64_t age;
        bool removed;
    };
    // The age limit lies between 6 and 8 days and applies to names that end in .bad in lower case.
    // What precedes the ending does not matter, and age alone never removes a file: old.txt stays
    // at 30 days.
    const Case cases[] = {
        {L"note.bad", 8 * kDay, true},
        {L"recent.bad", 6 * kDay, false},
        {L"ABCDEF.bad", 8 * kDay, true},
        {L"upper.BAD", 8 * kDay, false},  // only ".bad" as written
        {L"note.bad.txt", 8 * kDay, false},
        {L"old.txt", 30 * kDay, false},
    };
    for (const Case& c : cases) {
        WriteFile(objects / c.name, "q");
        // Has to follow the write, which would itself set the last write time to now.
        SetAge(objects / c.name, c.age);
    }
    EXPECT_EQ(PruneObjectCache(dir.path(), {}), 2);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(objects / c.name), !c.removed) << WideToUtf8(c.name);
}

TEST(Prune, FileHeldOpenIsSkippedAndNotCounted) {
    ScratchDir dir("prune");
    const std::filesystem::path objects = ObjectFolder(dir.path());
    const AssetDesc held = PlainAsset("a/held.pak", "held");
    const AssetDesc free = PlainAsset("a/free.pak", "free");
    WriteFile(ObjectPath(objects, held), "x");
    WriteFile(ObjectPath(objects, free), "x");
    // The handle shares reading but not deletion, so Windows refuses to delete the file while it
    // is open. Pruning must go on to the other file and count only what it really removed.
    HANDLE h = CreateFileW(ObjectPath(objects, held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PruneObjectCache(dir.path(), {}), 1);
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(ObjectPath(objects, held)));
    EXPECT_FALSE(std::filesystem::exists(ObjectPath(objects, free)));
}

TEST(Quarantine, MovesAsideUnderBadName) {
    ScratchDir dir("quarantine");
    const AssetDesc a = PlainAsset("a/x.pak", "right");
    const std::filesystem::path object = ObjectPath(dir.path(), a);
    EXPECT_EQ(QuarantinePath(object).filename().native(), Utf8ToWide(DigestToHex(a.blake3) + ".pak.bad"));
    // The quarantine name is already taken, so the move has to replace the older copy instead of
    // failing.
    WriteFile(QuarantinePath(object), "older bad copy");
    WriteFile(object, "wrong content");
    EXPECT_TRUE(QuarantineObject(object));
    EXPECT_FALSE(std::filesystem::exists(object));
    EXPECT_EQ(ReadFile(QuarantinePath(object)), "wrong content");
    EXPECT_FALSE(QuarantineObject(object));  // nothing left to move
}

TEST(Quarantine, ExcerptReplacesEveryControlByte) {
    ScratchDir dir("quarantine");
    // Every control byte becomes one space. \r\n\t turns into three, the escape byte into one with
    // its [31m left standing, and \x7f\x01 plus the space before "end" make three again.
    std::string page = "<html>\r\n\t<b>404</b>\x1b[31m\x7f\x01 end";
    const std::string expected = "<html>   <b>404</b> [31m   end";
    WriteFile(dir / L"page", page);
    EXPECT_EQ(QuarantineExcerpt(dir / L"page", page.size()), expected);

    const std::string body = Content(512);
    WriteFile(dir / L"body", body);
    // An excerpt stops after 96 bytes. The size passed in also decides: 8192 is accepted even for
    // this file of 512 bytes, while 8193 and 0 give an empty text.
    EXPECT_EQ(QuarantineExcerpt(dir / L"body", body.size()), body.substr(0, 96));
    EXPECT_EQ(QuarantineExcerpt(dir / L"body", 8192), body.substr(0, 96));
    EXPECT_EQ(QuarantineExcerpt(dir / L"body", 8193), "");
    EXPECT_EQ(QuarantineExcerpt(dir / L"body", 0), "");
    EXPECT_EQ(QuarantineExcerpt(dir / L"missing", 10), "");
    // The lengths are given because the text contains a zero byte, where a plain literal would
    // end. 0x80 is kept, so bytes of UTF-8 sequences are not touched.
    EXPECT_EQ(ReplaceControlBytes(std::string("a\0b\nc\x7f\x80", 7)), std::string("a b c \x80", 7));
}

TEST(MemoryBudget, SharesTheCapacityAndLetsOneLargeRequestThrough) {
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.Acquire(60, {}));
    EXPECT_TRUE(budget.Acquire(40, {}));
    EXPECT_EQ(budget.Held(), 100u);

    // A request that does not fit waits for a release; a stop ends the wait without it.
    std::stop_source stop;
    // Starts as true, so that only a false result from Acquire can satisfy the check below.
    bool stoppedWait = true;
    // The stop may arrive before the wait begins or during it, and the result must be false in
    // both cases, with nothing added to the amount held.
    std::thread stopped([&] { stoppedWait = budget.Acquire(1, stop.get_token()); });
    stop.request_stop();
    stopped.join();
    EXPECT_FALSE(stoppedWait);
    EXPECT_EQ(budget.Held(), 100u);

    std::atomic<bool> got{false};
    // With 100 held, 50 more cannot fit. Releasing 60 leaves 40, and the request then brings the
    // total to 90. This holds whichever thread runs first.
    std::thread waiter([&] { got = budget.Acquire(50, {}); });
    budget.Release(60);
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(budget.Held(), 90u);
    budget.Release(90);

    // More than the whole capacity fits once nothing else is held.
    EXPECT_TRUE(budget.Acquire(1000, {}));
    budget.Release(1000);
    EXPECT_EQ(budget.Held(), 0u);
}

// Reads the peak commit charge, not the working set, so a buffer that was allocated but never
// touched still counts. A failed query gives 0.
static std::uint64_t CommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakPagefileUsage : 0;
}

// Declared sizes no block of the received size can decode to are refused before any
// memory is taken: four such objects checked at once hold next to nothing.
TEST(ObjectFile, Lz4DeclaredSizesBeyondWhatTheBlockCanHoldAllocateNothing) {
    ScratchDir dir("obj");
    const std::string content = Content(1000);
    const AssetDesc a = WriteLz4Object(dir.path(), "assets/small.pak", content);
    // This is the most that a block of the given length could decode to. A declared size right at
    // this bound is still Wrong below, because the block really holds 1000 bytes.
    EXPECT_EQ(MaxLz4DecodedSize(a.compressedSize), 255 * a.compressedSize + 16);
    AssetDesc bound = a;
    bound.size = MaxLz4DecodedSize(a.compressedSize);
    AssetDesc beyond = a;
    beyond.size = MaxLz4DecodedSize(a.compressedSize) + 1;
    EXPECT_EQ(CheckObjectFile(ObjectPath(dir.path(), bound), bound), ObjectCheck::Wrong);
    EXPECT_EQ(CheckObjectFile(ObjectPath(dir.path(), beyond), beyond), ObjectCheck::Wrong);

    std::vector<AssetDesc> declared;
    for (int i = 0; i < 4; ++i) {
        // The lengths differ by one, so the digests differ and each description gets a file of its
        // own.
        AssetDesc big = WriteLz4Object(dir.path(), "assets/big" + std::to_string(i) + ".pak", Content(2000 + i));
        big.size = 300000000;  // 300 MB from a block of a few hundred bytes
        WriteFile(ObjectPath(dir.path(), big), Lz4Block(Content(2000 + i)));
        declared.push_back(big);
    }
    const std::uint64_t before = CommittedBytes();
    ASSERT_GT(before, 0u);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (const AssetDesc& big : declared)
        threads.emplace_back([&, big] {
            if (CheckObjectFile(ObjectPath(dir.path(), big), big) == ObjectCheck::Wrong) ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 4);
    // 67,108,864 bytes is less than a quarter of one declared size of 300,000,000.
    EXPECT_LT(CommittedBytes() - before, 64u << 20);
    EXPECT_EQ(Lz4DecodeBudget().Held(), 0u);
}

// A buffer that cannot be had is no verdict on the content.
TEST(ObjectFile, MemoryThatCannotBeHadIsNoVerdict) {
    ScratchDir dir("obj");
    const std::string content = Content(50000);
    const AssetDesc packed = WriteLz4Object(dir.path(), "assets/p.pak", content);
    const AssetDesc plain = PlainAsset("assets/q.pak", content);
    WriteFile(ObjectPath(dir.path(), plain), content);
    std::vector<std::uint8_t> out;
    // The ceiling of 100 bytes is far below the 50,000 that loading either object needs. It
    // applies to the whole process until it is changed.
    SetObjectBufferCeilingForTests(100);
    EXPECT_EQ(CheckObjectFile(ObjectPath(dir.path(), packed), packed), ObjectCheck::NoMemory);
    EXPECT_EQ(LoadObject(ObjectPath(dir.path(), plain), plain, out), ObjectCheck::NoMemory);
    EXPECT_EQ(CheckObjectFile(ObjectPath(dir.path(), plain), plain), ObjectCheck::Good);  // hashed as a stream
    // Zero lifts the ceiling. The same files now check as Good, which shows that the earlier
    // results came from memory and not from their content. Left in place, the ceiling would upset
    // later tests.
    SetObjectBufferCeilingForTests(0);
    EXPECT_EQ(CheckObjectFile(ObjectPath(dir.path(), packed), packed), ObjectCheck::Good);
    EXPECT_EQ(LoadObject(ObjectPath(dir.path(), plain), plain, out), ObjectCheck::Good);
    // Both the refused and the successful attempts must have returned their share of the budget.
    EXPECT_EQ(Lz4DecodeBudget().Held(), 0u);
}
