/*
 * Checks which relative paths and executable names are accepted, how digests are read from and
 * written as hex, and that hashing a file gives the BLAKE3 digest of its bytes. The rule tests run
 * tables of inputs with the expected verdict. The hashing tests write a file into a scratch
 * folder, hash it with HashFileBlake3 and compare with Blake3Digest over the same bytes in memory.
 * Two of them also ask the host's b3sum, so an error shared by both functions would still show.
 * That program must therefore be present where the tests run.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>

#include "core/text.h"
#include "testkit/testkit.h"
#include "update/hashing.h"

using namespace launcher;
using namespace launcher::test;

namespace {

// Shared by the tables for paths and for executable names. The path is a std::string, not a char
// pointer, so that a case can carry a NUL byte inside it.
struct PathCase {
    std::string path;
    bool safe;
};

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// When no separator is found, find_first_of gives npos and substr returns the whole text, so a
// bare digest without a line end works too. Cutting at \r as well as \n keeps either line ending
// out of the digest.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find_first_of(" \r\n")); }

}  // namespace

TEST(RelativePath, Rules) {
    // The length limit counts bytes and includes 512: 255 + 1 + 256 passes as a path of two parts,
    // 513 does not. Device names are matched without regard to case and up to the first dot, so
    // "prn.a.b" is refused while "null" and "com10" pass. Some literals are split after a hex
    // escape because the escape would otherwise swallow following letters such as "be" as more
    // digits. The case with a NUL passes its length 3, or it would end at "a".
    const PathCase cases[] = {
        {"a/b/c.pak", true},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"./a", false},
        {"a/../b", false},
        {"a/b.", false},
        {"a/b ", false},
        {"a\\b", false},
        {"..", false},
        {".", false},
        {"CON", false},
        {"con.txt", false},
        {"Aux.pak", false},
        {"dir/LPT9.log", false},
        {"nul", false},
        {"prn.a.b", false},
        {"COM1", false},
        {"com10", true},
        {"com0", true},
        {"lpt0", true},
        {"null", true},
        {"console", true},
        {"dir/.con", true},
        {".hidden", true},
        {"a dir/b c.pak", true},
        {"engine/\xC3\xBC" "ber.pak", true},
        {"a:b", false},
        {"C:/x", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\tb", false},
        {"a\rb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f" "b", false},
        {"a\x1f" "b", false},
        {"", false},
        {std::string(512, 'a'), true},
        {std::string(513, 'a'), false},
        {std::string(255, 'a') + "/" + std::string(256, 'b'), true},
        // Windows ignores the spaces that end a device stem, and knows ports with superscripts.
        {"con .txt", false},
        {"dir/CON  .pak", false},
        {"nul .a.b", false},
        {"con x.txt", true},
        {" con.txt", true},
        {"COM\xC2\xB9", false},
        {"dir/com\xC2\xB2.log", false},
        {"LPT\xC2\xB3.txt", false},
        {"lpt\xC2\xB9 .txt", false},
        {"com\xC2\xB0", true},
        {"com\xC2\xB9\xC2\xB9", true},
        {"\xC2\xB9.txt", true},
        // C1 and bidirectional controls change how a name reads, not what it is.
        {"a\xC2\x85" "b", false},
        {"a\xC2\x80", false},
        {"dir/\xC2\x9F" "b", false},
        {"a\xC2\xA0" "b", true},
        {"evil\xE2\x80\xAE" "txt.exe", false},
        {"a\xE2\x80\x8E" "b", false},
        {"a\xE2\x80\x8F" "b", false},
        {"a\xE2\x80\xAA" "b", false},
        {"a\xE2\x81\xA6" "b/c", false},
        {"a\xE2\x81\xA9", false},
        {"a\xD8\x9C" "b", false},
        {"a\xE2\x80\x94" "b", true},
        {"a\xE2\x81\xA5" "b", true},
        {"\\abs.txt", false},
    };
    // The quotes in the message make a trailing space or an empty path visible.
    for (const PathCase& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << "'" << c.path << "'";
}

TEST(ExecutableName, Rules) {
    // The extension is not compared with full case folding: .exe, .Exe and .EXE pass, .eXe does
    // not. The name must also have a stem, hold no folder and satisfy the device rule, so
    // "CON.exe" is refused.
    const PathCase cases[] = {
        {"Game.exe", true},  {"x.Exe", true},      {"GAME.EXE", true},     {"x.eXe", false},
        {".exe", false},     {"bin/Game.exe", false}, {"Game.exe ", false}, {"Game.com", false},
        {"Game", false},     {"CON.exe", false},   {"a.b.exe", true},      {"Game.exe.", false},
        {"", false},         {"g\xC3\xBC.exe", true},
    };
    for (const PathCase& c : cases) EXPECT_EQ(IsSafeExecutableName(c.path), c.safe) << "'" << c.path << "'";
}

TEST(DigestHex, ParseAndFormat) {
    const std::string lower = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
    std::string upper = lower;
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Digest a{}, b{};
    ASSERT_TRUE(ParseDigestHex(lower, a));
    ASSERT_TRUE(ParseDigestHex(upper, b));
    EXPECT_EQ(a, b);
    // b was parsed from the upper-case text, so this also fixes that formatting gives lower case.
    EXPECT_EQ(DigestToHex(b), lower);
    // The first and last bytes fix the order: "af" at the start of the text becomes byte 0 and
    // "62" at its end byte 31.
    EXPECT_EQ(a[0], 0xaf);
    EXPECT_EQ(a[31], 0x62);

    struct Case {
        std::string text;
        bool ok;
    };
    std::string withG = lower;
    // The bad characters sit at both ends and in the middle: index 0 is the high digit of byte 0,
    // 30 the high digit of byte 15, and 63 the low digit of byte 31. A parser that checks just one
    // digit of a pair, or stops early, fails one of them.
    withG[0] = 'g';
    std::string withSpace = lower;
    withSpace[30] = ' ';
    std::string withBigG = lower;
    withBigG[63] = 'G';
    const Case cases[] = {
        {lower.substr(0, 63), false},
        {lower + "0", false},
        {withG, false},
        {withBigG, false},
        {withSpace, false},
        {"", false},
        {std::string(64, 'F'), true},
    };
    for (const Case& c : cases) {
        Digest d{};
        EXPECT_EQ(ParseDigestHex(c.text, d), c.ok) << c.text;
    }
}

TEST(Blake3, KnownDigestsOfBuffers) {
    EXPECT_EQ(DigestToHex(Blake3Digest({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(DigestToHex(Blake3Digest(Bytes("abc"))),
              "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3, EmptyFileHashesAsEmptyInput) {
    ScratchDir dir("hash");
    WriteFile(dir / L"empty", "");
    Digest d{};
    ASSERT_TRUE(HashFileBlake3(dir / L"empty", d));
    EXPECT_EQ(d, Blake3Digest({}));
}

TEST(Blake3, FileAgreesWithBufferAndB3sum) {
    ScratchDir dir("hash");
    // Several 64 KiB blocks and a short tail; a non-ASCII name must be found again.
    std::string content;
    // 300000 bytes are four blocks of 65536 and a tail of 37856.
    for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) >> 3);
    const std::filesystem::path file = dir / PathFromUtf8("d\xC3\xA9j\xC3\xA0.bin");
    WriteFile(file, content);
    Digest fromFile{};
    ASSERT_TRUE(HashFileBlake3(file, fromFile));
    EXPECT_EQ(fromFile, Blake3Digest(Bytes(content)));
    const HostRun b3 = RunHost({"b3sum", "--no-names", UnixPath(file)});
    ASSERT_EQ(b3.code, 0) << b3.err;
    EXPECT_EQ(DigestToHex(fromFile), FirstWord(b3.out));
}

// Sizes at the edges of BLAKE3's chunks (1024 bytes) and of the parts that large files are
// hashed in on several threads (1 MiB, from 4 MiB on): every digest is b3sum's and the
// library's for the same bytes in one buffer.
TEST(Blake3, FilesOfEverySizeAgreeWithB3sum) {
    ScratchDir dir("hash");
    constexpr std::size_t kMiB = 1u << 20;
    // Whoever adds a size above 17 MiB + 2049 must also raise the bound of the loop that fills the
    // buffer, since the views below take the first size bytes of it unchecked.
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4097,
                                 65535, 65536, 65537, 2048 * 5 + 1, 2048 * 63 - 1, 1048575, kMiB, kMiB + 1,
                                 3 * kMiB + 1024, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 4 * kMiB + 1023,
                                 4 * kMiB + 1024, 4 * kMiB + 1025, 5 * kMiB + 2048 * 7 - 1, 6 * kMiB + 1,
                                 7 * kMiB + 65, 8 * kMiB, 8 * kMiB + 1024 * 513, 9 * kMiB - 1, 13 * kMiB + 5,
                                 17 * kMiB + 2049};
    std::string all;
    // The unsigned product wraps modulo 2^32 by definition, and its top byte is kept. The bytes
    // differ from one 1 MiB part to the next, so parts joined in the wrong order would change the
    // digest.
    for (unsigned i = 0; all.size() < 17 * kMiB + 2049; ++i) all += static_cast<char>((i * 2654435761u) >> 24);
    std::vector<std::string> argv = {"b3sum", "--no-names"};
    std::vector<Digest> digests;
    for (std::size_t size : sizes) {
        const std::filesystem::path file = dir / (L"f" + std::to_wstring(size) + L".bin");
        const std::string_view content(all.data(), size);
        WriteFile(file, content);
        Digest d{};
        ASSERT_TRUE(HashFileBlake3(file, d)) << size;
        EXPECT_EQ(d, Blake3Digest(Bytes(content))) << size;
        digests.push_back(d);
        argv.push_back(UnixPath(file));
    }
    // b3sum runs once for all the files and prints a line for each in argument order, so digests,
    // sizes and lines share one index.
    const HostRun b3 = RunHost(argv);
    ASSERT_EQ(b3.code, 0) << b3.err;
    std::istringstream lines(b3.out);
    for (std::size_t i = 0; i < digests.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << sizes[i];
        EXPECT_EQ(DigestToHex(digests[i]), FirstWord(line)) << sizes[i];
    }
}

TEST(Blake3, MissingFileFailsAndLeavesOutAlone) {
    ScratchDir dir("hash");
    Digest d{};
    // A fill other than zero tells an untouched digest from one that was cleared on failure.
    d.fill(0x5a);
    EXPECT_FALSE(HashFileBlake3(dir / L"missing", d));
    Digest expected{};
    expected.fill(0x5a);
    EXPECT_EQ(d, expected);
}

TEST(Blake3, FileOpenForWritingElsewhereStillHashes) {
    ScratchDir dir("hash");
    WriteFile(dir / L"busy.pak", "in use");
    // This handle has write access, so Windows grants a second open only if that one shares
    // writing as well. A HashFileBlake3 that shared reading alone would fail here with a sharing
    // violation.
    HANDLE h = CreateFileW((dir / L"busy.pak").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Digest d{};
    // EXPECT, not ASSERT, so that a failure still reaches CloseHandle and the scratch folder can
    // be removed.
    EXPECT_TRUE(HashFileBlake3(dir / L"busy.pak", d));
    CloseHandle(h);
    EXPECT_EQ(d, Blake3Digest(Bytes("in use")));
}
