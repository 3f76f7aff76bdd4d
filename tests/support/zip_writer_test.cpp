#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include <fmt/format.h>
#include <zlib.h>

#include "core/text.h"
#include "support/zip_writer.h"
#include "testkit/child_run.h"
#include "testkit/host_zip.h"
#include "testkit/testkit.h"

using launcher::ZipWriter;
using launcher::test::HostZip;
using launcher::test::HostZipEntry;
using launcher::test::ReadFile;
using launcher::test::ReadZipOnHost;
using launcher::test::ScratchDir;

namespace {

// The standard fixes the output of mt19937 for a given seed, so each run gets the same bytes.
// Their randomness leaves deflate nothing to gain, so an entry keeps its full size on disk.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Computed with zlib directly, so the expected value does not come from the writer under test.
std::uint32_t Crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Seconds since 1970 of a local calendar time.
std::int64_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0, so June 2024 is stored as 124 and 5.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets the C runtime work out whether daylight saving applies on that date; a
    // fixed 0 could shift summer times by an hour.
    t.tm_isdst = -1;
    return _mktime64(&t);
}

// Little-endian, as zip stores its numbers: bytes 00 08 give 0x0800. Going through unsigned char
// keeps a byte of 0x80 or more from being sign-extended into the high half. The caller must make
// sure that at + 1 is inside the string.
std::uint16_t U16At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

struct Entry {
    std::string name;
    std::string data;
    int method;  // what the writer is expected to choose
};

}  // namespace

TEST(ZipWriter, ArchivesReadBackByAnIndependentReader) {
    ScratchDir dir("zip-roundtrip");
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + ": the client started and loaded its packs\n";
    const Entry entries[] = {
        {"logs/engine/engine.log", text, 8},
        {"empty.log", "", 0},
        {"short.txt", "abc", 0},                  // too short for deflate to win
        {"random.bin", RandomBytes(5000, 7), 0},  // incompressible
        {"g\xC3\xBCnl\xC3\xBCk/\xC3\xA7\xC3\xB6kme_\xC4\x9F.txt", text.substr(0, 900), 8},  // günlük/çökme_ğ.txt
        {"emoji_\xF0\x9F\x8E\xAE.txt", "x", 0},
    };
    // The odd second is deliberate input: zip keeps seconds halved in five bits, so 31 is stored
    // as 15 and reads back as 30.
    const std::int64_t moment = LocalMoment(2024, 6, 15, 10, 15, 31);
    const auto archive = dir / L"a.zip";
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(archive));
    for (const Entry& e : entries) EXPECT_TRUE(writer.AddEntry(e.name, e.data, moment)) << e.name;
    ASSERT_TRUE(writer.Finish());

    const HostZip zip = ReadZipOnHost(archive);
    ASSERT_TRUE(zip.read) << zip.error;
    // Fatal, because the loop below indexes zip.entries by the position in the expected table.
    // Entries must also come back in the order they were added.
    ASSERT_EQ(zip.entries.size(), std::size(entries));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const Entry& want = entries[i];
        const HostZipEntry& got = zip.entries[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.method, want.method) << want.name;
        // Bit 11 marks the name as UTF-8. It is expected on plain ASCII names too, not just on
        // those that need it.
        EXPECT_EQ(got.flags & 0x0800u, 0x0800u) << want.name;
        EXPECT_EQ(got.crc, Crc(want.data)) << want.name;
        EXPECT_EQ(got.size, want.data.size()) << want.name;
        if (want.method == 0) {
            // A stored entry takes exactly its own size, while a deflated one must be strictly
            // smaller; otherwise storing would have been the right choice.
            EXPECT_EQ(got.compressedSize, want.data.size()) << want.name;
        } else {
            EXPECT_LT(got.compressedSize, want.data.size()) << want.name;
        }
        // hasData is checked first, so that data left out by the reader is not taken for an empty
        // entry. The entries here are far below the default inline limit.
        EXPECT_TRUE(got.hasData && got.data == want.data) << want.name;
        // Two-second steps, rounded down.
        EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  std::vector<int>({2024, 6, 15, 10, 15, 30}))
            << want.name;
    }
    // The CRC-32 of no bytes is 0, stated here as a plain number beside the zlib comparison above.
    EXPECT_EQ(zip.entries[1].crc, 0u);

    // The header fields a reader does not insist on.
    const std::string bytes = ReadFile(archive);
    // The first local header starts at offset 0, so the fixed offsets below are offsets within
    // that header.
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(U16At(bytes, 4), 20);      // version needed
    EXPECT_EQ(U16At(bytes, 6), 0x0800);  // UTF-8 names
    // The packed time holds hours from bit 11, minutes from bit 5 and seconds halved in the low
    // bits: 10:15:31 becomes 20480 + 480 + 15 = 20975.
    EXPECT_EQ(U16At(bytes, 10), (10 << 11) | (15 << 5) | 15);
    EXPECT_EQ(U16At(bytes, 28), 0);  // no extra field
    // The end record is 22 bytes when the archive has no comment, so its signature sits exactly
    // that far from the end.
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
}

// The zip date holds the year as seven bits counted from 1980, so it spans 1980 to 2107. Moments
// outside must land on the nearest end instead of wrapping round; the last even second, 58, is the
// upper end. The cases sit on both sides of each border, then go far beyond it.
TEST(ZipWriter, TimesOutsideTheFormatAreClamped) {
    struct TimeCase {
        std::int64_t moment;
        std::vector<int> expected;
    };
    const TimeCase cases[] = {
        {-1, {1980, 1, 1, 0, 0, 0}},
        {-86400LL * 365 * 100, {1980, 1, 1, 0, 0, 0}},
        {LocalMoment(1979, 12, 31, 23, 59, 59), {1980, 1, 1, 0, 0, 0}},
        {LocalMoment(1980, 1, 1, 0, 0, 1), {1980, 1, 1, 0, 0, 0}},
        {LocalMoment(2107, 12, 31, 23, 59, 59), {2107, 12, 31, 23, 59, 58}},
        {LocalMoment(2108, 1, 1, 0, 0, 0), {2107, 12, 31, 23, 59, 58}},
        {LocalMoment(2500, 6, 1, 12, 0, 0), {2107, 12, 31, 23, 59, 58}},
        {40000000000LL, {2107, 12, 31, 23, 59, 58}},  // beyond the local-time conversion
        {INT64_MAX, {2107, 12, 31, 23, 59, 58}},
    };
    ScratchDir dir("zip-times");
    const auto archive = dir / L"t.zip";
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(archive));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(writer.AddEntry(fmt::format("e{}", i), "data", cases[i].moment));
    ASSERT_TRUE(writer.Finish());
    const HostZip zip = ReadZipOnHost(archive);
    ASSERT_TRUE(zip.read) << zip.error;
    ASSERT_EQ(zip.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const HostZipEntry& e = zip.entries[i];
        EXPECT_EQ(std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second}), cases[i].expected)
            << "case " << i << " moment " << cases[i].moment;
    }
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    ScratchDir dir("zip-empty");
    const auto archive = dir / L"e.zip";
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(archive));
    ASSERT_TRUE(writer.Finish());
    // With no entries, the counts, directory size, directory offset and comment length are zero,
    // so after the signature the other 18 bytes are NUL.
    std::string endRecord(22, '\0');
    endRecord.replace(0, 4, "PK\x05\x06");
    EXPECT_EQ(ReadFile(archive), endRecord);
    const HostZip zip = ReadZipOnHost(archive);
    EXPECT_TRUE(zip.read) << zip.error;
    EXPECT_TRUE(zip.entries.empty());
}

TEST(ZipWriter, LongestNameIsTakenAndALongerOneRefused) {
    ScratchDir dir("zip-names");
    const auto archive = dir / L"n.zip";
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(archive));
    // The name length is a 16-bit field, so 65535 bytes is the longest name that fits. Refusing a
    // longer one must leave the archive usable, unlike a failed write, after which later calls
    // fail too.
    EXPECT_FALSE(writer.AddEntry(std::string(65536, 'b'), "refused", 0));
    EXPECT_TRUE(writer.AddEntry(std::string(65535, 'a'), "taken", 0));
    EXPECT_TRUE(writer.AddEntry("after", "still usable", 0));
    ASSERT_TRUE(writer.Finish());
    const HostZip zip = ReadZipOnHost(archive);
    ASSERT_TRUE(zip.read) << zip.error;
    ASSERT_EQ(zip.entries.size(), 2u);
    EXPECT_EQ(zip.entries[0].name, std::string(65535, 'a'));
    EXPECT_EQ(zip.entries[0].data, "taken");
    EXPECT_EQ(zip.entries[1].data, "still usable");
}

TEST(ZipWriter, NothingIsWrittenWithoutASuccessfulOpen) {
    ScratchDir dir("zip-closed");
    ZipWriter never;
    EXPECT_FALSE(never.AddEntry("a", "b", 0));
    EXPECT_FALSE(never.Finish());

    // A failed Open must leave the writer closed, so AddEntry and Finish fail just as on a writer
    // that was never opened.
    ZipWriter onFolder;
    EXPECT_FALSE(onFolder.Open(dir.path()));
    EXPECT_FALSE(onFolder.AddEntry("a", "b", 0));
    EXPECT_FALSE(onFolder.Finish());
    // Open does not create the missing parent folder.
    EXPECT_FALSE(onFolder.Open(dir / L"missing" / L"x.zip"));

    // Finish closes the file; the next Open starts a new archive.
    ZipWriter reused;
    ASSERT_TRUE(reused.Open(dir / L"first.zip"));
    ASSERT_TRUE(reused.AddEntry("first", "1", 0));
    ASSERT_TRUE(reused.Finish());
    EXPECT_FALSE(reused.AddEntry("late", "x", 0));
    EXPECT_FALSE(reused.Finish());
    ASSERT_TRUE(reused.Open(dir / L"second.zip"));
    ASSERT_TRUE(reused.AddEntry("second", "2", 0));
    ASSERT_TRUE(reused.Finish());
    const HostZip second = ReadZipOnHost(dir / L"second.zip");
    ASSERT_TRUE(second.read) << second.error;
    // Just one entry: neither "first" from the earlier archive nor the refused "late" may carry
    // over into the new one.
    ASSERT_EQ(second.entries.size(), 1u);
    EXPECT_EQ(second.entries[0].name, "second");
}

// ---- Write failures ---------------------------------------------------------------------
//
// A full disk, played by a file-size limit on the Linux process tree that runs this test
// program again (an ignored SIGXFSZ turns a write past the limit into EFBIG).

namespace {

// Shared by parent and child: the parent passes it as the limit and the child sizes its data from
// it, so the two must stay equal for the directory scenario to work.
constexpr int kLimitKiB = 4;

// The child's "zip-result ..." line.
std::string WriteInChildProcess(const std::filesystem::path& archive, const char* scenario, int limitKiB) {
    const auto child = launcher::test::RunTestInChild(
        "ZipWriterChild.DISABLED_WriteOnce", limitKiB,
        {{"LAUNCHER_TEST_ZIP_INTO", launcher::PathToUtf8Lossy(archive)}, {"LAUNCHER_TEST_ZIP_SCENARIO", scenario}});
    // The child passes even when the writer fails, because it prints the writer's results instead
    // of asserting them. A failure here means the child itself did not run properly.
    EXPECT_TRUE(child.passed) << child.out;
    const auto at = child.out.find("zip-result ");
    // The child's output also holds the test framework's own lines, so the report is cut out from
    // its marker to the line end. No marker gives an empty string, which matches none of the
    // expected reports.
    return at == std::string::npos ? std::string() : child.out.substr(at, child.out.find_first_of("\r\n", at) - at);
}

}  // namespace

// Does nothing useful by itself: it takes the target path and scenario from the environment and
// fails if either is unset. The DISABLED_ prefix keeps it out of normal runs.
TEST(ZipWriterChild, DISABLED_WriteOnce) {
    const char* into = std::getenv("LAUNCHER_TEST_ZIP_INTO");
    const char* scenario = std::getenv("LAUNCHER_TEST_ZIP_SCENARIO");
    ASSERT_NE(into, nullptr);
    ASSERT_NE(scenario, nullptr);
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(launcher::PathFromUtf8(into)));
    std::string report = "zip-result";
    if (std::string(scenario) == "entry-too-big") {
        // An entry far beyond the limit, then a small one.
        report += " add=" + std::to_string(writer.AddEntry("big.bin", RandomBytes(64 * 1024, 1), 0));
        // This entry is tiny, yet its add is expected to fail under the limit as well: one failed
        // write spoils the rest of the archive.
        report += " add=" + std::to_string(writer.AddEntry("small.txt", "x", 0));
    } else {
        // Entries that fit, so that only the directory's last bytes, written when the file
        // is flushed and closed, run past the limit.
        const std::size_t data = kLimitKiB * 1024 - 20 - 31;
        report += " add=" + std::to_string(writer.AddEntry("a", RandomBytes(data, 2), 0));
    }
    // to_string turns the bool into 0 or 1, the form the parent compares.
    report += " finish=" + std::to_string(writer.Finish());
    std::printf("%s\n", report.c_str());
}

TEST(ZipWriter, WriteFailuresFailTheArchive) {
    ScratchDir dir("zip-full");
    const auto archive = dir / L"full.zip";
    EXPECT_EQ(WriteInChildProcess(archive, "entry-too-big", kLimitKiB), "zip-result add=0 add=0 finish=0");
    // The add succeeds and only Finish reports the failure, so a caller that ignores its result
    // would miss a truncated archive.
    EXPECT_EQ(WriteInChildProcess(archive, "directory-at-close", kLimitKiB), "zip-result add=1 finish=0");

    // Without the limit the same archives are complete, so the limit alone failed them.
    EXPECT_EQ(WriteInChildProcess(archive, "entry-too-big", 0), "zip-result add=1 add=1 finish=1");
    EXPECT_TRUE(ReadZipOnHost(archive).read);
    EXPECT_EQ(WriteInChildProcess(archive, "directory-at-close", 0), "zip-result add=1 finish=1");
    const HostZip zip = ReadZipOnHost(archive);
    ASSERT_TRUE(zip.read) << zip.error;
    // The previous run left two entries at this same path, so a count of one also shows that Open
    // replaced the old file.
    EXPECT_EQ(zip.entries.size(), 1u);
}

// ---- A device in place of the archive's file -----------------------------------------
//
// Under the archive's name, the host's full device fails every write as a full disk does;
// its null device takes every write and refuses to be flushed to a disk.

TEST(ZipWriter, AFullDiskFailsTheEntryWithTheSystemsReason) {
    ScratchDir dir("zip-device");
    const auto archive = dir / L"full.zip";
    const launcher::test::HostDevices device(launcher::test::HostDevices::Kind::Full, {archive});
    ASSERT_TRUE(device.made());
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(archive));
    EXPECT_EQ(writer.WriteError(), 0u);
    EXPECT_FALSE(writer.AddEntry("a.txt", "some text", 0));
    EXPECT_EQ(writer.WriteError(), 112u);  // ERROR_DISK_FULL
    EXPECT_FALSE(writer.AddEntry("b.txt", "more", 0));
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(writer.WriteError(), 112u);  // the first failure's reason stays
}

// The archive counts as complete only once the system has put it on the disk: bytes that
// sit in a cache when the power goes would leave an empty archive under the final name.
TEST(ZipWriter, AnArchiveThatCannotBeFlushedIsNotComplete) {
    ScratchDir dir("zip-device");
    const auto archive = dir / L"null.zip";
    const launcher::test::HostDevices device(launcher::test::HostDevices::Kind::Null, {archive});
    ASSERT_TRUE(device.made());
    ZipWriter writer;
    ASSERT_TRUE(writer.Open(archive));
    EXPECT_TRUE(writer.AddEntry("a.txt", "some text", 0));
    EXPECT_FALSE(writer.Finish());
    EXPECT_NE(writer.WriteError(), 0u);
}
