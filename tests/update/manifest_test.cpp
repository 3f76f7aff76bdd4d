/*
 * Feeds hand-built JSON manifests to ParseManifest and checks the parsed fields, the error texts
 * and the memory the parser takes. Small helpers glue the text together: Asset makes one element,
 * Document wraps elements into a manifest, and Parse hands the text over as bytes. The first two
 * tests compare readings of the process's peak working set, which cannot fall during a run, so
 * they must stay ahead of anything else that parses large documents. Most of the others are tables
 * of cases run through one loop, with a fresh Manifest for each case.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <string>

#include "update/manifest.h"

using namespace launcher;

namespace {

// 64 hex digits, so 32 bytes. Tests below rely on its form: one expects the first byte to be 0x64,
// and another appends a digit to get an invalid length of 65.
const std::string kDigest = "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85";

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

bool Parse(std::string_view text, Manifest& out, std::string& error) { return ParseManifest(out, Bytes(text), error); }

// Pastes both arguments in without escaping. The path must therefore already be JSON text, with a
// backslash written as two, and extra must begin with its own comma, as in ,"size":1.
std::string Asset(std::string_view path, std::string_view extra = "") {
    return "{\"path\":\"" + std::string(path) + "\",\"blake3\":\"" + kDigest + "\"" + std::string(extra) + "}";
}

std::string Document(const std::string& assets) { return "{\"assets\":[" + assets + "]}"; }

// Joins with commas and leaves none at the end: Repeat("{}", 3) gives {},{},{}. Reserving up front
// spares the large documents repeated regrowth, which would lift the memory peak before it is
// measured.
std::string Repeat(const std::string& element, std::size_t count) {
    std::string out;
    out.reserve((element.size() + 1) * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += element;
    }
    return out;
}

}  // namespace

// Returns the highest working set so far, not the present one, so the difference of two readings
// shows only growth beyond every earlier high point. A failed query gives 0, which the callers
// rule out for their first reading.
static std::uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

// First in the file, so that no earlier test has raised the peak already. The tree of the
// whole document would take about 1 GiB (one map per empty object); what is kept of it
// must stay near the document's own size, whatever its shape.
TEST(Manifest, MemoryFollowsTheAssetsNotTheDocument) {
    const std::string empties = Repeat("{}", 10u << 20);  // 30 MiB of empty objects
    const std::string document = "{\"assets\":[" + Asset("a.pak") + "],\"padding\":[" + empties + "]}";
    const std::vector<std::uint8_t> bytes = Bytes(document);
    // Read once the text and its byte copy exist, so that their memory already counts in the
    // baseline and the growth measured below is the parser's.
    const std::uint64_t before = PeakWorkingSet();
    ASSERT_GT(before, 0u);
    Manifest m;
    std::string error;
    ASSERT_TRUE(ParseManifest(m, bytes, error)) << error;
    EXPECT_EQ(m.assets.size(), 1u);
    // The limit is 268,435,456 bytes. Should the second reading fail and give 0, the unsigned
    // subtraction wraps to a huge number and the check still fails.
    EXPECT_LT(PeakWorkingSet() - before, 256u << 20);
}

// Second in the file: the peak so far is the test above's. 200,000 assets whose paths each
// lie 30 folders deep in folders of their own: what the check of the paths keeps must
// follow the paths, not the folders of every path (six million here).
TEST(Manifest, MemoryFollowsThePathsNotTheirFolders) {
    std::string assets;
    // An element takes at most 160 bytes around its path of up to 73, or 161 with the comma.
    // 200,000 of them need about 32 million bytes, which fits the 37,748,736 reserved.
    assets.reserve(36u << 20);
    std::string deep;
    for (int level = 0; level < 30; ++level) deep += "d/";
    for (std::size_t i = 0; i < kMaxManifestAssets; ++i) {
        if (i > 0) assets += ',';
        // The number goes into the first folder, so that no two assets share a folder although the
        // rest of their paths is the same: p0/d/d/... and p1/d/d/...
        std::string path = "p";
        path += std::to_string(i);
        path += '/';
        path += deep;
        path += "f.bin";
        assets += Asset(path);
    }
    const std::vector<std::uint8_t> bytes = Bytes(Document(assets));
    assets = {};
    // Guards the test itself: a document that came out much smaller would meet the memory limit
    // without proving anything.
    ASSERT_GT(bytes.size(), 28u << 20);
    const std::uint64_t before = PeakWorkingSet();
    Manifest m;
    std::string error;
    ASSERT_TRUE(ParseManifest(m, bytes, error)) << error;
    EXPECT_EQ(m.assets.size(), kMaxManifestAssets);
    EXPECT_LT(PeakWorkingSet() - before, 256u << 20);
}

TEST(Manifest, ReadsEveryKeyAndDefaults) {
    Manifest m;
    std::string error = "untouched";
    ASSERT_TRUE(Parse(R"({"manifestVersion":3,"build":"2024.1 \u00e7","objectBaseUrl":"https://cdn/o",
        "executable":"Game.exe","complete":true,"other":[1,2],
        "assets":[)" + Asset("Game.exe", R"(,"size":12)") + "," +
                          Asset("assets/a.pak", R"(,"size":100,"object":{"compressedSize":40,"compression":"lz4"})") +
                          "]}",
                      m, error));
    // Success leaves the caller's error text alone, so the return value, not an empty string,
    // tells whether parsing worked.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(m.manifestVersion, 3);
    EXPECT_EQ(m.build, "2024.1 \xC3\xA7");
    EXPECT_EQ(m.objectBaseUrl, "https://cdn/o");
    EXPECT_EQ(m.executable, "Game.exe");
    EXPECT_TRUE(m.complete);
    ASSERT_EQ(m.assets.size(), 2u);
    EXPECT_EQ(m.assets[0].path, "Game.exe");
    EXPECT_EQ(m.assets[0].size, 12u);
    // Without an object entry the compressed size takes the value of size, here 12.
    EXPECT_EQ(m.assets[0].compressedSize, 12u);
    EXPECT_FALSE(m.assets[0].lz4);
    EXPECT_EQ(m.assets[1].size, 100u);
    EXPECT_EQ(m.assets[1].compressedSize, 40u);
    EXPECT_TRUE(m.assets[1].lz4);
    EXPECT_EQ(m.assets[1].blake3[0], 0x64);

    Manifest empty;
    ASSERT_TRUE(Parse(R"({"assets":[]})", empty, error));
    EXPECT_EQ(empty.manifestVersion, 0);
    EXPECT_TRUE(empty.build.empty() && empty.objectBaseUrl.empty() && empty.executable.empty());
    EXPECT_FALSE(empty.complete);
    EXPECT_TRUE(empty.assets.empty());
}

// The empty text yields the 64-bit FNV offset basis, as no byte has been mixed in. The other two
// values pin the order of steps: FNV-1, which multiplies before the xor, gives a different result
// for "a".
TEST(Manifest, PathHashIsFnv1a64) {
    EXPECT_EQ(PathHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(PathHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(PathHash("foobar"), 0x85944171f73967e8ULL);
}

TEST(Manifest, NormalisesPaths) {
    struct Case {
        std::string json;    // as written in the document
        std::string stored;  // normalised
    };
    // Two layers of escaping apply. In the first case the document holds four backslashes, JSON
    // decoding leaves two, and that run becomes one slash, as does the // further on:
    // engine/data/x.pak.
    const Case cases[] = {
        {R"(engine\\\\data//x.pak)", "engine/data/x.pak"},
        {R"(engine\\data\\x.pak)", "engine/data/x.pak"},
        {R"(a/\\/b)", "a/b"},
        {"d\u00fc/\u00e9.pak", "d\xC3\xBC/\xC3\xA9.pak"},
        // One leading separator goes once the runs are collapsed.
        {"/engine/data/x.pak", "engine/data/x.pak"},
        {"/data/x.txt", "data/x.txt"},
        {"//data//x.txt", "data/x.txt"},
        {"///a", "a"},
        {R"(\\abs.txt)", "abs.txt"},
        {R"(\\/\\data\\x.txt)", "data/x.txt"},
        {R"(\\\\server\\share\\x.pak)", "server/share/x.pak"},
    };
    for (const Case& c : cases) {
        Manifest m;
        std::string error;
        ASSERT_TRUE(Parse(Document(Asset(c.json)), m, error)) << c.json << ": " << error;
        ASSERT_EQ(m.assets.size(), 1u);
        EXPECT_EQ(m.assets[0].path, c.stored);
        // The hash is taken from the normalised path, so different spellings of one path get the
        // same hash.
        EXPECT_EQ(m.assets[0].pathHash, PathHash(c.stored));
    }
}

TEST(Manifest, ErrorTexts) {
    struct Case {
        std::string document;
        std::string error;  // exact, or the start of the library's text ending in "*"
    };
    // 2^33 + 1, one more than the largest size that is accepted.
    const std::string big = ",\"size\":8589934593";
    // Messages quote the path after normalisation, so C:\x.pak is reported as C:/x.pak and a\b.pak
    // as a/b.pak. Literals such as "a\x01" "b" are split because a hex escape would otherwise
    // swallow the b as one more digit.
    const Case cases[] = {
        {R"({"assets":{}})", "assets is not an array"},
        {R"({"assets":"x"})", "assets is not an array"},
        {R"({"build":"b"})", "[json.exception.out_of_range.403] key 'assets' not found"},
        {R"([1,2])", "[json.exception.type_error.306]*"},
        {R"({"build":5,"assets":[]})", "[json.exception.type_error.302]*"},
        {R"({"complete":"yes","assets":[]})", "[json.exception.type_error.302]*"},
        {Document(Asset("../x")), "unsafe asset path: ../x"},
        {Document(Asset("a/./b")), "unsafe asset path: a/./b"},
        {Document(Asset(R"(C:\\x.pak)")), "unsafe asset path: C:/x.pak"},
        {Document(Asset("dir/aux.pak")), "unsafe asset path: dir/aux.pak"},
        {Document(Asset("a/")), "unsafe asset path: a/"},
        // What the dropped leading separator leaves is held to the path rule as it is.
        {Document(Asset("/")), "unsafe asset path: "},
        {Document(Asset("//")), "unsafe asset path: "},
        {Document(Asset("/C:/x.pak")), "unsafe asset path: C:/x.pak"},
        {Document(Asset(R"(\\C:\\x.pak)")), "unsafe asset path: C:/x.pak"},
        {Document(Asset("/../x")), "unsafe asset path: ../x"},
        {Document(Asset("//./x")), "unsafe asset path: ./x"},
        {Document(Asset("/a/../../x")), "unsafe asset path: a/../../x"},
        {Document(Asset("/con")), "unsafe asset path: con"},
        {Document(Asset("/data/nul.txt")), "unsafe asset path: data/nul.txt"},
        {Document(Asset("/a\\u0001b")), "unsafe asset path: a\x01" "b"},
        {Document(Asset("/a\xE2\x80\xAEtxt.exe")), "unsafe asset path: a\xE2\x80\xAEtxt.exe"},
        {Document(Asset("/data/")), "unsafe asset path: data/"},
        {Document(Asset("dir/con .txt")), "unsafe asset path: dir/con .txt"},
        {Document(Asset("a\xE2\x80\xAEtxt.exe")), "unsafe asset path: a\xE2\x80\xAEtxt.exe"},
        {Document(Asset("a\xC2\x85" "b")), "unsafe asset path: a\xC2\x85" "b"},
        {Document(Asset("")), "unsafe asset path: "},
        {Document(R"({"path":"a.pak","blake3":"xyz"})"), "invalid blake3 for a.pak"},
        {Document(R"({"path":"a\\b.pak","blake3":")" + kDigest + "0\"}"), "invalid blake3 for a/b.pak"},
        {Document(R"({"blake3":")" + kDigest + "\"}"), "[json.exception.out_of_range.403] key 'path' not found"},
        {Document(R"({"path":"a.pak"})"), "[json.exception.out_of_range.403] key 'blake3' not found"},
        {Document(R"({"path":7,"blake3":"x"})"), "[json.exception.type_error.302]*"},
        {Document("5"), "[json.exception.type_error.304]*"},
        {Document(Asset("a.pak", big)), "asset size out of range: a.pak"},
        {Document(Asset("a.pak", R"(,"size":-1)")), "asset size out of range: a.pak"},
        {Document(Asset("a.pak", R"(,"object":{"compressedSize":8589934593})")), "asset size out of range: a.pak"},
        {Document(Asset("a.pak", R"(,"size":"12")")), "[json.exception.type_error.302]*"},
        {Document(Asset("a.pak", R"(,"object":{"compression":5})")), "[json.exception.type_error.302]*"},
        {Document(Asset("ok.pak") + "," + Asset("..")), "unsafe asset path: .."},
        {R"({"assets":[]} // comment)", "[json.exception.parse_error.101]*"},
        {R"({"assets":[],})", "[json.exception.parse_error.101]*"},
        {R"({"assets":[1,]})", "[json.exception.parse_error.101]*"},
        {R"({"assets":[]} {"assets":[]})", "[json.exception.parse_error.101]*"},
        {R"(/* c */ {"assets":[]})", "[json.exception.parse_error.101]*"},
        {"", "[json.exception.parse_error.101]*"},
    };
    for (const Case& c : cases) {
        Manifest m;
        std::string error;
        EXPECT_FALSE(Parse(c.document, m, error)) << c.document;
        // The star is cut off and the rest compared as a prefix:
        // "[json.exception.type_error.302]*" checks the first 31 characters. The wording after the
        // error number belongs to the JSON library and is left open.
        if (c.error.ends_with('*')) {
            EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 1))) << c.document << " -> " << error;
        } else {
            EXPECT_EQ(error, c.error) << c.document;
        }
    }
}

TEST(Manifest, SizeLimitAndObjectRules) {
    struct Case {
        std::string extra;
        std::uint64_t size;
        std::uint64_t compressedSize;
        bool lz4;
    };
    // The upper limit of 2^33 is itself allowed, for both sizes. A compressed size that is absent
    // or 0 falls back to size, so 5 with 0 gives 5 and 5. Only the exact lower-case "lz4" sets the
    // flag, while other names are accepted and leave it false. A fractional size is cut, 12.9 to
    // 12.
    const Case cases[] = {
        {R"(,"size":8589934592)", 8589934592ULL, 8589934592ULL, false},
        {R"(,"size":5)", 5, 5, false},
        {R"(,"size":5,"object":{"compressedSize":0,"compression":"lz4"})", 5, 5, true},
        {R"(,"size":5,"object":{"compression":"lz4"})", 5, 5, true},
        {R"(,"size":5,"object":{"compressedSize":3,"compression":"LZ4"})", 5, 3, false},
        {R"(,"size":5,"object":{"compressedSize":3,"compression":"zstd"})", 5, 3, false},
        {R"(,"size":5,"object":{"compressedSize":3})", 5, 3, false},
        {R"(,"size":5,"object":{})", 5, 5, false},
        {R"(,"size":12.9)", 12, 12, false},
        {R"(,"object":{"compressedSize":8589934592})", 0, 8589934592ULL, false},
        {"", 0, 0, false},
    };
    for (const Case& c : cases) {
        Manifest m;
        std::string error;
        ASSERT_TRUE(Parse(Document(Asset("d/a.pak", c.extra)), m, error)) << c.extra << ": " << error;
        ASSERT_EQ(m.assets.size(), 1u);
        EXPECT_EQ(m.assets[0].size, c.size) << c.extra;
        EXPECT_EQ(m.assets[0].compressedSize, c.compressedSize) << c.extra;
        EXPECT_EQ(m.assets[0].lz4, c.lz4) << c.extra;
    }
}

TEST(Manifest, PathsThatOneFolderCannotHoldAreRefused) {
    struct Case {
        std::vector<std::string> paths;
        std::string error;  // empty: accepted
    };
    // Paths are compared without regard to case, beyond ASCII too. A case clash names the earlier
    // asset first, whereas a file and folder clash names the file first in either order. In
    // {"z/1", "a", "a/b", "A"} the third asset decides, before "A" can clash with "a". In {"q",
    // "a/b/c", "a/B/d", "A"} the last one clashes with two assets and the earlier, a/b/c, is
    // named.
    const Case cases[] = {
        {{"data/Case.txt", "data/case.txt"}, "asset paths differ only in case: data/Case.txt and data/case.txt"},
        {{"Data/x.bin", "other.bin", "data/X.BIN"}, "asset paths differ only in case: Data/x.bin and data/X.BIN"},
        {{"d\xC3\xA9j\xC3\xA0/a.txt", "D\xC3\x89J\xC3\x80/A.TXT"},
         "asset paths differ only in case: d\xC3\xA9j\xC3\xA0/a.txt and D\xC3\x89J\xC3\x80/A.TXT"},
        {{"data/x", "data/x/y.txt"}, "asset path is both a file and a folder: data/x and data/x/y.txt"},
        {{"data/x/y.txt", "data/x"}, "asset path is both a file and a folder: data/x and data/x/y.txt"},
        {{"a/b/c/d.bin", "A/B"}, "asset path is both a file and a folder: A/B and a/b/c/d.bin"},
        {{"a/b.bin", "a/b.bin/c"}, "asset path is both a file and a folder: a/b.bin and a/b.bin/c"},
        // The first asset that cannot join those before it decides, also against an
        // element that does not read.
        {{"data/x", "data/x/y.txt", "a/../b"}, "asset path is both a file and a folder: data/x and data/x/y.txt"},
        {{"a/../b", "data/x", "data/x/y.txt"}, "unsafe asset path: a/../b"},
        {{"p/q", "P/Q/r", "p/Q"}, "asset path is both a file and a folder: p/q and P/Q/r"},
        {{"z/1", "a", "a/b", "A"}, "asset path is both a file and a folder: a and a/b"},
        {{"a/b/c", "x", "A/b", "a"}, "asset path is both a file and a folder: A/b and a/b/c"},
        {{"q", "a/b/c", "a/B/d", "A"}, "asset path is both a file and a folder: A and a/b/c"},
        {{"a.pak", "a.pak"}, ""},
        {{"data/x", "data/xy/z", "data/x.y"}, ""},
        {{"data/Maps/a.bin", "data/maps/b.bin"}, ""},  // one folder, spelt two ways
    };
    for (const Case& c : cases) {
        std::string assets;
        for (const std::string& path : c.paths) {
            if (!assets.empty()) assets += ',';
            assets += Asset(path);
        }
        Manifest m;
        std::string error;
        // An empty expected error means that the parse must succeed, and the next check then also
        // demands that no text was written.
        EXPECT_EQ(Parse(Document(assets), m, error), c.error.empty()) << assets;
        EXPECT_EQ(error, c.error) << assets;
    }
}

// An exact repeat of a path is no conflict, and it is not merged either: the list keeps all three
// elements.
TEST(Manifest, DuplicatesAreKept) {
    Manifest m;
    std::string error;
    ASSERT_TRUE(Parse(Document(Asset("a.pak") + "," + Asset("a.pak") + "," + Asset("b.pak")), m, error));
    EXPECT_EQ(m.assets.size(), 3u);
}

TEST(Manifest, AssetCountLimit) {
    Manifest m;
    std::string error;
    // One path repeated up to the limit is enough here, because duplicates are allowed. The limit
    // itself is accepted, and one more is refused.
    ASSERT_TRUE(Parse(Document(Repeat(Asset("x/a.pak", R"(,"size":1)"), kMaxManifestAssets)), m, error)) << error;
    EXPECT_EQ(m.assets.size(), kMaxManifestAssets);
    // Elements that would not even read: the count is refused before any is looked at.
    EXPECT_FALSE(Parse(Document(Repeat("0", kMaxManifestAssets + 1)), m, error));
    EXPECT_EQ(error, "asset count out of range");
}
