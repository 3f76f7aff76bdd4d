#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/text.h"
#include "testkit/content.h"
#include "testkit/publisher.h"
#include "testkit/servers.h"
#include "testkit/testkit.h"
#include "update/downloader.h"
#include "update/http_client.h"
#include "update/manifest.h"
#include "update/object_store.h"

using namespace launcher;
using namespace launcher::test;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The asset that a {"pattern": n} body of the fault server delivers correctly.
AssetDesc PatternAsset(std::string path, std::size_t n) {
    // The digest is taken from the very string the server builds for the same n, so the n here and
    // in the server's rule must agree or verification fails. Different values of n are also how
    // the tests get different digests, and with them separate object files.
    const std::string content = FaultServer::Pattern(n);
    AssetDesc a;
    a.path = std::move(path);
    a.blake3 = Blake3Digest(Bytes(content));
    a.size = n;
    // Equal sizes describe an object that is stored and sent uncompressed.
    a.compressedSize = n;
    return a;
}

// Repeatable pseudo-random bytes from a 32-bit xorshift generator: the same size and seed give the
// same content, and the result hardly compresses. The + 1 matters for seed 0, which would
// otherwise start the generator at zero, a state xorshift cannot leave.
std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

// Every progress report, checked as it arrives.
struct Recorder {
    std::mutex mutex;
    std::vector<DownloadProgress> reports;
    std::set<std::thread::id> threads;
    bool overTotal = false;
    // Set when a second call enters the callback while another is still inside it.
    bool reentered = false;
    std::atomic<int> inside{0};

    // The returned function holds a pointer to this Recorder, so the Recorder has to outlive the
    // download it is passed to. Calls arrive on the downloader's threads, and the queries below
    // take the same mutex so that a test may poll while a download runs.
    DownloadProgressCallback Callback() {
        return [this](const DownloadProgress& p) {
            // The downloader serialises the calls; a second caller inside would be a fault.
            if (++inside != 1) reentered = true;
            {
                // Taken after the entry count is raised: were the count raised under the lock, the
                // mutex would line the callers up and an overlap could not show.
                std::lock_guard lock(mutex);
                reports.push_back(p);
                threads.insert(std::this_thread::get_id());
                if (p.bytesDone > p.bytesTotal || p.filesDone > p.filesTotal) overTotal = true;
            }
            --inside;
        };
    }

    // Each finished object is followed by a report of its own. With several workers two
    // of them can count before either reports, so the counts seen may skip: there are at
    // least as many reports as objects, the files-done counts never go back, and the last
    // names them all.
    bool ReportedEveryFinishedObject(std::uint32_t total) {
        std::lock_guard lock(mutex);
        // The size check comes with an explicit test for an empty list, so back() is not reached
        // without a report; a total of 0 with no reports therefore gives false.
        if (reports.size() < total || reports.empty() || reports.back().filesDone != total) return false;
        for (std::size_t i = 1; i < reports.size(); ++i)
            if (reports[i].filesDone < reports[i - 1].filesDone) return false;
        return true;
    }

    // The counts in order of arrival, repeats included, so a test can check both a position and
    // how often a value occurs.
    std::vector<std::uint32_t> FilesDoneSeen() {
        std::lock_guard lock(mutex);
        std::vector<std::uint32_t> seen;
        for (const DownloadProgress& p : reports) seen.push_back(p.filesDone);
        return seen;
    }

    // Equal neighbours pass, since a report may bring no new bytes. Tests whose content is
    // rejected or refetched from 0 do not ask for this, because there the count may go back.
    bool Monotonic() {
        std::lock_guard lock(mutex);
        for (std::size_t i = 1; i < reports.size(); ++i)
            if (reports[i].bytesDone < reports[i - 1].bytesDone) return false;
        return true;
    }

    // Gives a default report while none has arrived, so a test can poll it from the moment the
    // download starts.
    DownloadProgress Last() {
        std::lock_guard lock(mutex);
        return reports.empty() ? DownloadProgress{} : reports.back();
    }
};

// A log file of the test's own, read back for the downloader's lines.
class LogCapture {
public:
    // Member dir_ is built before this body runs and destroyed after the destructor's body, so the
    // log is opened in an existing folder and closed before the folder object goes.
    LogCapture() { log::Open(dir_ / L"launcher.log"); }
    ~LogCapture() { log::Close(); }
    // The log is a text file: CR LF line ends.
    std::string Text() const {
        std::string text = ReadFile(dir_ / L"launcher.log");
        std::string out;
        // Drops a CR only when an LF follows it. Expected lines can then end in a plain \n, while
        // a stray CR that reached the log from downloaded content stays visible.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        return out;
    }
    int Count(std::string_view needle) const {
        const std::string text = Text();
        int n = 0;
        // Searches on from one character past the last hit. A needle that ends in \n also proves
        // that the log line stops there.
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

private:
    ScratchDir dir_{"log"};
};

// One launcher folder with its HTTP client. Members are initialised in order of declaration, so
// dir has to stay ahead of objects, which is derived from it. Make hands out a raw client pointer
// that Stage still owns, so a Downloader is to be used only while its Stage lives.
struct Stage {
    ScratchDir dir{"download"};
    std::unique_ptr<IHttpClient> client = CreateHttpClient();
    std::filesystem::path objects = ObjectFolder(dir.path());

    Downloader Make(const std::string& base, std::int32_t workers = 4, std::uint64_t rateLimit = 0) {
        return Downloader(client.get(), base, dir.path(), workers, rateLimit);
    }
    std::filesystem::path Object(const AssetDesc& a) const { return ObjectPath(objects, a); }
};

// Yields one Range header per request for the path, so comparing the whole vector checks the
// number of requests as well as the offset each one started from.
std::vector<std::string> Ranges(FaultServer& server, const std::string& path) {
    std::vector<std::string> ranges;
    const json requests = server.Requests();
    for (const json& r : requests)
        if (r.value("path", "") == path) ranges.push_back(HeaderOf(r, "Range"));
    return ranges;
}

}  // namespace

TEST(Downloader, WindowBudgetIsTheShareOf200ms) {
    // A fifth of the rate, rounded down: 1048576 / 5 = 209715.2 gives 209715, and 4 / 5 gives 0,
    // so a caller has to cope with a budget of zero. The largest 64-bit rate shows that the result
    // must not come from multiplying by 200 first, which would wrap.
    EXPECT_EQ(RateWindowBudget(1048576), 209715u);
    EXPECT_EQ(RateWindowBudget(4), 0u);
    EXPECT_EQ(RateWindowBudget(0xFFFFFFFFFFFFFFFFULL), 0xFFFFFFFFFFFFFFFFULL / 5);
}

TEST(Downloader, EmptyListCreatesNothing) {
    Stage s;
    Recorder rec;
    Downloader d = s.Make("http://127.0.0.1:1/objects");
    const DownloadResult r = d.DownloadAll({}, rec.Callback(), {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.succeeded, 0u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_TRUE(r.failedAssets.empty());
    EXPECT_TRUE(rec.reports.empty());
    // Not even the object folder may appear, so the empty list has to be dealt with before any
    // folder is created.
    EXPECT_FALSE(std::filesystem::exists(s.objects));
}

// Writes the files into dir/content and publishes them into dir/out, which the server
// serves; the manifest as the launcher reads it.
void PublishFiles(const ScratchDir& dir, const std::map<std::string, std::string>& files, const NginxServer& server,
                  const std::vector<std::string>& lz4, Manifest& m) {
    for (const auto& [path, content] : files) WriteFile(dir / L"content" / PathFromUtf8(path), content);
    const KeyPair key = MakeKeyPair(dir / L"key");
    PublishOptions options;
    options.objectBaseUrl = server.Url("/objects");
    options.lz4 = lz4;
    const HostRun run = Publish(dir / L"content", dir / L"out", key, options);
    ASSERT_EQ(run.code, 0) << run.err;
    std::string error;
    ASSERT_TRUE(ParseManifest(m, Bytes(ReadFile(dir / L"out" / L"manifest.json")), error)) << error;
    ASSERT_EQ(m.assets.size(), files.size());
}

// A published content folder served by nginx, fetched by four workers.
TEST(Downloader, FourWorkersFetchManyPublishedObjects) {
    ScratchDir dir("published");
    std::map<std::string, std::string> files;
    for (int i = 0; i < 36; ++i) files[fmt::format("assets/pack{:02}.pak", i)] = Noise(20000 + 7919 * i, i);
    for (int i = 0; i < 4; ++i) files[fmt::format("big/b{}.bin", i)] = Noise(1500000 + 1000 * i, 100 + i);
    files["assets/base/World.PAK"] = std::string(600000, 'w') + Noise(1000, 7);  // LZ4
    files["d\xC3\xA9j\xC3\xA0/\xC3\x9Cn\xC3\xAF.\xC3\xA9x"] = "a non-ASCII path and extension";
    files["Game.exe"] = Noise(70000, 9);
    files["empty.dat"] = "";
    NginxServer server(dir / L"out");
    ASSERT_TRUE(server.started());
    Manifest m;
    ASSERT_NO_FATAL_FAILURE(PublishFiles(dir, files, server, {"assets/base/*"}, m));

    Stage s;
    Recorder rec;
    Downloader d = s.Make(m.objectBaseUrl, 4);
    const DownloadResult r = d.DownloadAll(m.assets, rec.Callback(), {});
    EXPECT_TRUE(r.ok) << server.ErrorLog();
    EXPECT_EQ(r.succeeded, m.assets.size());
    EXPECT_EQ(r.failed, 0u);
    std::uint64_t total = 0;
    for (const AssetDesc& a : m.assets) {
        EXPECT_TRUE(VerifyObjectFile(s.Object(a), a)) << a.path;
        total += a.compressedSize;
    }
    // The non-ASCII extension is part of a UTF-16 file name.
    const std::string hex = DigestToHex(Blake3Digest(Bytes("a non-ASCII path and extension")));
    EXPECT_TRUE(std::filesystem::exists(s.objects / (Utf8ToWide(hex) + L".\u00e9x")));

    EXPECT_FALSE(rec.overTotal);
    EXPECT_FALSE(rec.reentered);
    EXPECT_TRUE(rec.Monotonic());
    EXPECT_TRUE(rec.ReportedEveryFinishedObject(static_cast<std::uint32_t>(m.assets.size())));
    const DownloadProgress last = rec.Last();
    EXPECT_EQ(last.bytesDone, total);
    EXPECT_EQ(last.bytesTotal, total);
    EXPECT_EQ(last.filesDone, m.assets.size());
    EXPECT_EQ(last.filesTotal, m.assets.size());
    EXPECT_EQ(rec.threads.size(), 4u);

    // A second stage finds every object present: nothing is fetched, each counts at once.
    Recorder again;
    Downloader second = s.Make(m.objectBaseUrl, 4);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(second.DownloadAll(m.assets, again.Callback(), {}).ok);
    EXPECT_EQ(again.Last().bytesDone, total);
    EXPECT_TRUE(again.ReportedEveryFinishedObject(static_cast<std::uint32_t>(m.assets.size())));
    EXPECT_GE(again.reports.size(), 2 * m.assets.size());  // one for each hit, one for each finished object
    EXPECT_LT(SecondsSince(start), 10.0);
}

// File names that an address cannot carry raw reach nginx percent-encoded, which maps them
// back to the published files.
TEST(Downloader, NamesWithAddressCharactersArriveFromNginx) {
    ScratchDir dir("published");
    const std::vector<std::string> paths = {
        "data/100% done.pak",      "data/#1 [x] {y}.pak", "data/a+b=c;d&e 'f'.bin", "data/^caret`grave!$,@~.bin",
        "my maps/ma\xC3\xA7 1.bin", "\xC3\x9Cn\xC3\xAF #%.txt", "data/%41%2F.bin"};
    std::map<std::string, std::string> files;
    for (std::size_t i = 0; i < paths.size(); ++i)
        files[paths[i]] = Noise(1000 + 100 * i, static_cast<std::uint32_t>(200 + i));
    NginxServer server(dir / L"out");
    ASSERT_TRUE(server.started());
    Manifest m;
    ASSERT_NO_FATAL_FAILURE(PublishFiles(dir, files, server, {}, m));

    Stage s;
    LogCapture log;
    Downloader d = s.Make(m.objectBaseUrl, 4);
    const DownloadResult r = d.DownloadAll(m.assets, {}, {});
    EXPECT_TRUE(r.ok) << log.Text() << server.ErrorLog();
    for (const AssetDesc& a : m.assets) EXPECT_TRUE(VerifyObjectFile(s.Object(a), a)) << a.path;
}

TEST(Downloader, WorkerCountIsBoundByTheObjectsAndAtLeastOne) {
    json rules = json::object();
    std::vector<AssetDesc> assets;
    for (int i = 0; i < 3; ++i) {
        const std::string path = fmt::format("obj/{}.pak", i);
        // The delay holds each worker on its first object long enough for the other workers to
        // take one too. Without it a quick worker could fetch several, and fewer threads than
        // expected would report.
        rules["/o/" + path] = {{"pattern", 50000 + i}, {"delay_ms", 300}};  // one object file each
        assets.push_back(PatternAsset(path, 50000 + i));
    }
    FaultServer server(rules);
    ASSERT_TRUE(server.started());
    struct Case {
        std::int32_t workers;
        std::size_t threads;
    };
    for (const Case c : {Case{4, 3}, Case{0, 1}, Case{-2, 1}}) {
        // A fresh folder for each case: objects left by the case before would count as present and
        // need no transfer.
        Stage s;
        Recorder rec;
        Downloader d = s.Make(server.Url("/o"), c.workers);
        EXPECT_TRUE(d.DownloadAll(assets, rec.Callback(), {}).ok) << c.workers;
        EXPECT_EQ(rec.threads.size(), c.threads) << c.workers;
    }
}

// The mended rule: an empty object is made locally, never asked for (a server answers
// "bytes=0-" on an empty body with 416).
TEST(Downloader, EmptyObjectIsMadeLocally) {
    FaultServer server(json{{"/o/empty.dat", {{"status", 416}}}, {"/o/a/x.pak", {{"pattern", 1000}}}});
    ASSERT_TRUE(server.started());
    Stage s;
    AssetDesc empty = PatternAsset("empty.dat", 0);
    Recorder rec;
    Downloader d = s.Make(server.Url("/o"));
    const DownloadResult r = d.DownloadAll({empty, PatternAsset("a/x.pak", 1000)}, rec.Callback(), {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.succeeded, 2u);
    EXPECT_EQ(server.Count("/o/empty.dat"), 0);
    ASSERT_TRUE(std::filesystem::exists(s.Object(empty)));
    EXPECT_EQ(std::filesystem::file_size(s.Object(empty)), 0u);

    // An empty object whose digest no empty content has can never arrive.
    AssetDesc impossible = empty;
    impossible.path = "other/empty.dat";
    // One flipped bit also changes the object's file name, which comes from the digest. The
    // existence check below therefore looks at a different file from the valid empty object made
    // above.
    impossible.blake3[0] ^= 1;
    LogCapture log;
    Downloader again = s.Make(server.Url("/o"));
    const DownloadResult bad = again.DownloadAll({impossible}, {}, {});
    EXPECT_FALSE(bad.ok);
    ASSERT_EQ(bad.failedAssets.size(), 1u);
    EXPECT_EQ(bad.failedAssets[0].path, "other/empty.dat");
    EXPECT_FALSE(std::filesystem::exists(s.Object(impossible)));
    EXPECT_EQ(server.Count("/o/other/empty.dat"), 0);
    // A single error line: trying again could not change the outcome, so the attempts are not
    // repeated.
    EXPECT_EQ(log.Count("indirme hata: other/empty.dat"), 1);
}

TEST(Downloader, PresentObjectIsNotFetchedAndALeftoverPartIsDiscarded) {
    const AssetDesc present = PatternAsset("a/present.pak", 300000);
    const AssetDesc partial = PatternAsset("a/partial.pak", 300001);
    FaultServer server(json{{"/o/a/present.pak", {{"pattern", 300000}}}, {"/o/a/partial.pak", {{"pattern", 300001}}}});
    ASSERT_TRUE(server.started());
    Stage s;
    std::filesystem::create_directories(s.objects);
    WriteFile(s.Object(present), FaultServer::Pattern(300000));
    WriteFile(s.Object(partial), FaultServer::Pattern(1000));  // left by an earlier run
    // The sizes differ by one byte so that the digests, and with them the two object files,
    // differ.
    ASSERT_NE(s.Object(present), s.Object(partial));

    Recorder rec;
    Downloader d = s.Make(server.Url("/o"), 1);
    const DownloadResult r = d.DownloadAll({present, partial}, rec.Callback(), {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(server.Count("/o/a/present.pak"), 0);
    // One request from offset 0 shows that the 1000 bytes on disk were not resumed; a resume would
    // have asked for "bytes=1000-".
    EXPECT_EQ(Ranges(server, "/o/a/partial.pak"), std::vector<std::string>{"bytes=0-"});
    EXPECT_TRUE(VerifyObjectFile(s.Object(partial), partial));
    // The present object counts at once with a forced report of its own; on one worker
    // every finished object is reported in turn.
    const std::vector<std::uint32_t> seen = rec.FilesDoneSeen();
    ASSERT_GE(seen.size(), 3u);
    // With one worker the order is fixed: report 0 is the hit, with 300000 bytes done but no file
    // yet, and report 1 counts the file. The second object ends the list with a single report of
    // 2, and the total is 300000 + 300001 = 600001.
    EXPECT_EQ(seen[1], 1u);
    EXPECT_EQ(seen.back(), 2u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 2u), 1);
    EXPECT_EQ(rec.reports[0].bytesDone, 300000u);
    EXPECT_EQ(rec.reports[0].filesDone, 0u);
    EXPECT_EQ(rec.reports[0].bytesTotal, 600001u);
}

// The size of the object's file after its first attempt, as the attempt's error line gives it.
std::uint64_t LoggedPartSize(const std::string& log, std::string_view objectPath) {
    const std::size_t line = log.find(fmt::format("indirme hata: {} ", objectPath));
    // The search starts at the error line, so a size in an earlier line cannot be taken. The 7
    // skipped below is the length of " boyut=", and stoull stops at the first character that is
    // not a digit. A missing line gives 0, which the callers' lower bound rejects.
    const std::size_t at = log.find(" boyut=", line);
    if (line == std::string::npos || at == std::string::npos) return 0;
    return std::stoull(log.substr(at + 7));
}

TEST(Downloader, BrokenTransferIsResumedAfterOneSecond) {
    constexpr std::size_t kSize = 5 * 1048576;
    constexpr std::size_t kBreak = 3 * 1048576;
    struct Case {
        const char* name;
        json fault;
        bool exactPart;
    };
    // A clean close loses nothing, so the part is exactly what was sent. A reset throws away
    // whatever the client's socket held unread when it came, which on a busy machine can be
    // the last few hundred kilobytes: the part is then a shorter prefix, and the resume must
    // start from what was kept.
    const Case cases[] = {
        {"connection reset", {{"drop_after", kBreak}, {"trickle", {262144, 20}}}, false},
        {"body cut short", {{"send_limit", kBreak}}, true},
    };
    // Served from a file: the server would take a while to make a pattern this long.
    ScratchDir served("served");
    const std::string content = Noise(kSize, 3);
    WriteFile(served / L"world.pak", content);
    const json body = {{"file", UnixPath(served / L"world.pak")}};
    AssetDesc a;
    a.path = "big/world.pak";
    a.blake3 = Blake3Digest(Bytes(content));
    a.size = a.compressedSize = kSize;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json first = c.fault;
        first.update(body);
        FaultServer server(json{{"/o/big/world.pak", json::array({first, body})}});
        ASSERT_TRUE(server.started());
        Stage s;
        LogCapture log;
        Recorder rec;
        Downloader d = s.Make(server.Url("/o"));
        const Clock::time_point start = Clock::now();
        const DownloadResult r = d.DownloadAll({a}, rec.Callback(), {});
        const double took = SecondsSince(start);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(VerifyObjectFile(s.Object(a), a));
        const std::uint64_t part = LoggedPartSize(log.Text(), "big/world.pak");
        if (c.exactPart)
            EXPECT_EQ(part, kBreak);
        else
            EXPECT_LE(part, kBreak);
        EXPECT_EQ(Ranges(server, "/o/big/world.pak"),
                  (std::vector<std::string>{"bytes=0-", fmt::format("bytes={}-", part)}));
        EXPECT_GE(took, 1.0);  // the wait before attempt 2
        EXPECT_EQ(log.Count("sebep=transfer koptu"), 1);
        EXPECT_EQ(log.Count("indirme hata: big/world.pak url=" + server.Url("/o/big/world.pak") + " http=206 "), 1);
        // The resumed part stays counted: the bytes never go back.
        EXPECT_TRUE(rec.Monotonic());
        EXPECT_FALSE(rec.overTotal);
        EXPECT_EQ(rec.Last().bytesDone, kSize);
    }
}

TEST(Downloader, FiveBrokenTransfersFailTheObjectOnly) {
    const AssetDesc broken = PatternAsset("a/broken.pak", 1048576);
    const AssetDesc fine = PatternAsset("a/fine.pak", 200000);
    FaultServer server(json{{"/o/a/broken.pak", {{"pattern", 1048576}, {"send_limit", 100000}}},
                        {"/o/a/fine.pak", {{"pattern", 200000}}}});
    ASSERT_TRUE(server.started());
    Stage s;
    LogCapture log;
    Recorder rec;
    Downloader d = s.Make(server.Url("/o"));
    // Shortens the waits between attempts, which start at one second by default, so that five
    // attempts stay quick.
    d.SetRetryWaitUnit(std::chrono::milliseconds(20));
    const DownloadResult r = d.DownloadAll({broken, fine}, rec.Callback(), {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.succeeded, 1u);
    EXPECT_EQ(r.failed, 1u);
    ASSERT_EQ(r.failedAssets.size(), 1u);
    EXPECT_EQ(r.failedAssets[0].path, "a/broken.pak");
    // The server sends at most 100000 bytes per request, so each attempt resumes 100000 further
    // on. Five attempts reach 500000 of 1048576 bytes, and then the object is given up with its
    // part still on disk.
    EXPECT_EQ(Ranges(server, "/o/a/broken.pak"),
              (std::vector<std::string>{"bytes=0-", "bytes=100000-", "bytes=200000-", "bytes=300000-",
                                        "bytes=400000-"}));
    EXPECT_EQ(log.Count("indirme hata: a/broken.pak"), 5);
    EXPECT_TRUE(VerifyObjectFile(s.Object(fine), fine));
    // The part stays behind (a later stage discards it) and the counts keep its bytes.
    EXPECT_EQ(std::filesystem::file_size(s.Object(broken)), 500000u);
    EXPECT_FALSE(rec.overTotal);
    // A failed object counts as done too; filesDone tells how many are settled, not how many
    // succeeded.
    EXPECT_EQ(rec.Last().filesDone, 2u);
}

TEST(Downloader, SameWrongContentTwiceIsQuarantined) {
    std::string page = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n\t<body>\x01\x1b[31m\x7f";
    // The markup and control characters take 67 bytes, so they lie wholly within the 96-byte
    // excerpt that the log line quotes, followed by 29 of the filler letters.
    page += std::string(512 - page.size(), 'x');
    ASSERT_EQ(page.size(), 512u);
    const AssetDesc a = PatternAsset("assets/Data.PAK", 100000);
    FaultServer server(json{{"/o/assets/Data.PAK", {{"body", page}}}});
    ASSERT_TRUE(server.started());
    Stage s;
    LogCapture log;
    Recorder rec;
    Downloader d = s.Make(server.Url("/o"));
    const Clock::time_point start = Clock::now();
    const DownloadResult r = d.DownloadAll({a}, rec.Callback(), {});
    EXPECT_LT(SecondsSince(start), 1.0);  // verification failures are retried without a wait
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed, 1u);
    // Two of the five possible attempts: the same wrong content coming back a second time is taken
    // as the server's settled answer, and further tries are dropped.
    EXPECT_EQ(server.Count("/o/assets/Data.PAK"), 2);

    const std::filesystem::path bad = QuarantinePath(s.Object(a));
    // The quarantine name is the object's own name with .bad added. The extension of Data.PAK
    // comes out in lower case.
    EXPECT_EQ(bad.filename().native(), Utf8ToWide(DigestToHex(a.blake3)) + L".pak.bad");
    EXPECT_FALSE(std::filesystem::exists(s.Object(a)));
    EXPECT_EQ(ReadFile(bad), page);
    EXPECT_EQ(log.Count("sebep=hash/boyut uyusmuyor"), 2);
    std::string excerpt = page.substr(0, 96);
    // The log line must hold no raw control characters from the server, so bytes below 0x20 and
    // 0x7f turn into spaces, one for one, and the excerpt keeps its length.
    for (char& c : excerpt)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    const std::string line = fmt::format(
        "ERROR sunucu icerigi manifest ile uyusmuyor: assets/Data.PAK boyut=512/100000 beklenen_hash={} "
        "gelen_hash={} govde='{}' saklandi={}\n",
        DigestToHex(a.blake3), DigestToHex(Blake3Digest(Bytes(page))), excerpt, PathForLog(bad));
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
    // Rejected content does not stay in the byte count, although the object itself is settled and
    // counted as a file.
    EXPECT_EQ(rec.Last().bytesDone, 0u);
    EXPECT_EQ(rec.Last().filesDone, 1u);
}

TEST(Downloader, WrongContentOfChangingSizeUsesEveryAttempt) {
    const AssetDesc a = PatternAsset("a/x.pak", 100000);
    json pages = json::array();
    // Bodies of 100 to 104 bytes: no two attempts bring the same content, so the rule that
    // quarantines a repeat does not apply and all five attempts are spent. Neither an object nor a
    // .bad file may remain.
    for (int i = 0; i < 5; ++i) pages.push_back({{"body", std::string(static_cast<std::size_t>(100 + i), 'e')}});
    FaultServer server(json{{"/o/a/x.pak", pages}});
    ASSERT_TRUE(server.started());
    Stage s;
    Downloader d = s.Make(server.Url("/o"));
    const DownloadResult r = d.DownloadAll({a}, {}, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(server.Count("/o/a/x.pak"), 5);
    EXPECT_FALSE(std::filesystem::exists(QuarantinePath(s.Object(a))));
    EXPECT_FALSE(std::filesystem::exists(s.Object(a)));
}

// A refused resume, by the server's own 416 or by a 206 for another offset, drops the part
// and starts again from 0 at once.
TEST(Downloader, RefusedResumeStartsAgainFromZero) {
    constexpr std::size_t kSize = 400000;
    // The second refusal is a 206 whose Content-Range starts at 0 although the request asked for
    // 150000. Appending its body to the part would make a file of 150000 + 400000 bytes.
    const json refusals[] = {{{"status", 416}, {"content_range", "bytes */400000"}},
                             {{"pattern", kSize}, {"status", 206}, {"content_range", "bytes 0-399999/400000"}}};
    for (const json& refusal : refusals) {
        const AssetDesc a = PatternAsset("a/r.pak", kSize);
        FaultServer server(
            json{{"/o/a/r.pak", json::array({{{"pattern", kSize}, {"send_limit", 150000}}, refusal, {{"pattern", kSize}}})}});
        ASSERT_TRUE(server.started());
        Stage s;
        LogCapture log;
        Recorder rec;
        Downloader d = s.Make(server.Url("/o"));
        d.SetRetryWaitUnit(std::chrono::milliseconds(20));
        const DownloadResult r = d.DownloadAll({a}, rec.Callback(), {});
        EXPECT_TRUE(r.ok) << refusal.dump();
        EXPECT_TRUE(VerifyObjectFile(s.Object(a), a));
        EXPECT_EQ(Ranges(server, "/o/a/r.pak"), (std::vector<std::string>{"bytes=0-", "bytes=150000-", "bytes=0-"}))
            << refusal.dump();
        // Holds for both refusals: a 206 for the wrong offset is logged as a 416 as well, so the
        // downloader treats the two alike.
        EXPECT_EQ(log.Count(" http=416 "), 1) << log.Text();
        // The 150000 bytes of the dropped part have to leave the count. Kept, they would bring the
        // final figure to 550000 of 400000.
        EXPECT_FALSE(rec.overTotal);
        EXPECT_EQ(rec.Last().bytesDone, kSize);
    }
}

TEST(Downloader, PartLargerThanTheObjectIsDiscardedInTheSameAttempt) {
    // A server that answers a resumed request with a longer wrong body of no stated length
    // leaves a part of the object's whole size (the client cuts the body there) that does not
    // verify.
    const AssetDesc a = PatternAsset("a/p.pak", 100000);
    FaultServer server(json{{"/o/a/p.pak", json::array({{{"pattern", 100000}, {"send_limit", 40000}},
                                                    {{"pattern", 150000}, {"range", "ignore"}, {"slice_from", 1},
                                                     {"content_length", false}},
                                                    {{"pattern", 100000}}})}});
    ASSERT_TRUE(server.started());
    Stage s;
    LogCapture log;
    Recorder rec;
    Downloader d = s.Make(server.Url("/o"));
    d.SetRetryWaitUnit(std::chrono::milliseconds(20));
    const DownloadResult r = d.DownloadAll({a}, rec.Callback(), {});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(VerifyObjectFile(s.Object(a), a));
    EXPECT_EQ(Ranges(server, "/o/a/p.pak"), (std::vector<std::string>{"bytes=0-", "bytes=40000-", "bytes=0-"}));
    EXPECT_EQ(log.Count("WARN  bozuk parca atiliyor: a/p.pak (100000 bayt)\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("indirme hata: a/p.pak"), 2);
    EXPECT_FALSE(rec.overTotal);
    EXPECT_EQ(rec.Last().bytesDone, 100000u);
}

// Four workers at a shared limit, about three seconds each from nginx on loopback. The
// low limit lets less than one read per worker through each 200 ms window. The limiter
// sleeps until fixed points in time, so no run can be faster than the limit, however
// busy the machine; how much slower a busy machine makes it says nothing of the limiter,
// which instead must have been charged for every byte exactly once.
TEST(Downloader, RateLimitHoldsForTheWholeDownloader) {
    struct Case {
        std::uint64_t limit;
        int objects;
        std::size_t objectSize;
    };
    for (const Case c : {Case{2 * 1048576, 8, 786432}, Case{102400, 4, 80000}}) {
        SCOPED_TRACE(c.limit);
        ScratchDir served("served");
        std::vector<AssetDesc> assets;
        std::uint64_t total = 0;
        for (int i = 0; i < c.objects; ++i) {
            const std::string content = Noise(c.objectSize, static_cast<std::uint32_t>(i));
            WriteFile(served / L"o" / L"r" / (std::to_wstring(i) + L".pak"), content);
            AssetDesc a;
            a.path = fmt::format("r/{}.pak", i);
            a.blake3 = Blake3Digest(Bytes(content));
            a.size = a.compressedSize = content.size();
            assets.push_back(a);
            total += content.size();
        }
        NginxServer server(served.path());
        ASSERT_TRUE(server.started());
        Stage s;
        Downloader d = s.Make(server.Url("/o"), 4, c.limit);
        const Clock::time_point start = Clock::now();
        const DownloadResult r = d.DownloadAll(assets, {}, {});
        const double took = SecondsSince(start);
        EXPECT_TRUE(r.ok);
        const double rate = static_cast<double>(total) / took;
        const double limit = static_cast<double>(c.limit);
        EXPECT_LT(rate, 1.15 * limit) << rate;
        EXPECT_EQ(d.ChargedBytes(), total);
    }
}

TEST(Downloader, StopEndsEveryWorkerPromptly) {
    std::vector<AssetDesc> assets;
    json rules = json::object();
    for (int i = 0; i < 12; ++i) {
        const std::string path = fmt::format("s/{}.pak", i);
        // Trickled bodies keep the first four objects unfinished when the stop comes, which is why
        // no success is expected below.
        rules["/o/" + path] = {{"pattern", 2000000 + i}, {"trickle", {16384, 50}}};
        assets.push_back(PatternAsset(path, 2000000 + i));
    }
    FaultServer server(rules);
    ASSERT_TRUE(server.started());
    Stage s;
    Recorder rec;
    Downloader d = s.Make(server.Url("/o"), 4, 0);
    std::stop_source stop;
    DownloadResult r;
    Clock::time_point stopped;
    std::thread stage([&] { r = d.DownloadAll(assets, rec.Callback(), stop.get_token()); });
    // Waits until data is really flowing, so the stop hits transfers under way and not workers
    // that are still connecting.
    ASSERT_TRUE(WaitFor([&] { return rec.Last().bytesDone > 1000000; }, std::chrono::seconds(20)));
    stopped = Clock::now();
    stop.request_stop();
    // The thread writes r, so r may be read only after the join.
    stage.join();
    EXPECT_LT(SecondsSince(stopped), 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.succeeded, 0u);
    EXPECT_EQ(r.failed, 4u);  // the four in progress; the others were never started
    // The four stopped objects count as settled; the eight that were not started appear neither
    // here nor among the failures.
    EXPECT_EQ(rec.Last().filesDone, 4u);
    EXPECT_FALSE(rec.overTotal);
}

TEST(Downloader, StopDuringTheWaitBetweenAttempts) {
    const AssetDesc a = PatternAsset("a/w.pak", 500000);
    const AssetDesc other = PatternAsset("a/other.pak", 1000);
    FaultServer server(json{{"/o/a/w.pak", {{"pattern", 500000}, {"send_limit", 1000}}},
                        {"/o/a/other.pak", {{"pattern", 1000}}}});
    ASSERT_TRUE(server.started());
    Stage s;
    Downloader d = s.Make(server.Url("/o"), 2);
    std::stop_source stop;
    DownloadResult r;
    std::thread stage([&] { r = d.DownloadAll({a, other}, {}, stop.get_token()); });
    // Attempt 2 has broken; its wait is 2 s.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/o/a/w.pak") == 2; }, std::chrono::seconds(10)));
    // The server counts the request before the client has seen the transfer break. The pause gives
    // the client time to notice and to enter its 2 s wait, where the stop should find it.
    SleepMs(300);
    const Clock::time_point stopped = Clock::now();
    stop.request_stop();
    stage.join();
    // Far less than what is left of the 2 s wait, so a sleep that ignored the stop token would
    // fail here.
    EXPECT_LT(SecondsSince(stopped), 0.25 + 0.2);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.succeeded, 1u);
    ASSERT_EQ(r.failedAssets.size(), 1u);
    EXPECT_EQ(r.failedAssets[0].path, "a/w.pak");
    // Still two requests: a wait cut short by the stop must not lead on to attempt 3.
    EXPECT_EQ(server.Count("/o/a/w.pak"), 2);
}

// A callback that throws once: the object in hand counts as failed, the others go on.
TEST(Downloader, ExceptionsFailOnlyTheirObject) {
    const AssetDesc first = PatternAsset("a/first.pak", 1000);
    const AssetDesc second = PatternAsset("a/second.pak", 1001);
    const AssetDesc third = PatternAsset("a/third.pak", 1002);
    Stage s;
    std::filesystem::create_directories(s.objects);
    WriteFile(s.Object(first), FaultServer::Pattern(1000));
    WriteFile(s.Object(second), FaultServer::Pattern(1001));
    FaultServer server(json{{"/o/a/third.pak", {{"pattern", 1002}}}});
    ASSERT_TRUE(server.started());
    LogCapture log;
    int calls = 0;
    // One worker fixes the order of the calls, so a call number stands for a known report. Calls 1
    // and 3 are the hits of the first two objects, and calls 2 and 4 report those objects as
    // finished.
    Downloader d = s.Make(server.Url("/o"), 1);
    const DownloadResult r = d.DownloadAll(
        {first, second, third},
        [&](const DownloadProgress&) {
            ++calls;
            if (calls == 1) throw std::runtime_error("callback broke");
            // Not a std::exception, so there is no message to log: the line for the second object
            // ends after its path, while the first one's carries the text in brackets.
            if (calls == 3) throw 42;
            if (calls == 5) throw std::runtime_error("after the object");  // the third one's own report
        },
        {});
    EXPECT_FALSE(r.ok);
    // The third object still counts as a success although its report threw: it had already been
    // stored and verified, and the exception is only logged.
    EXPECT_EQ(r.succeeded, 1u);
    ASSERT_EQ(r.failedAssets.size(), 2u);
    EXPECT_EQ(r.failedAssets[0].path, "a/first.pak");
    EXPECT_EQ(r.failedAssets[1].path, "a/second.pak");
    EXPECT_EQ(log.Count("ERROR indirme istisnasi: a/first.pak (callback broke)\n"), 1);
    EXPECT_EQ(log.Count("ERROR indirme istisnasi: a/second.pak\n"), 1);
    EXPECT_TRUE(VerifyObjectFile(s.Object(third), third));
    EXPECT_EQ(log.Count("ERROR indirme istisnasi: a/third.pak (after the object)\n"), 1);
}

// The largest file the object folder holds, and how many files it holds.
struct FolderSizes {
    std::uintmax_t largest = 0;
    std::size_t files = 0;
};
FolderSizes SizesIn(const std::filesystem::path& folder) {
    FolderSizes sizes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        ++sizes.files;
        sizes.largest = std::max(sizes.largest, entry.file_size());
    }
    return sizes;
}

// Wrong content at the object's full size or beyond is never kept, neither as a part for
// the next attempt nor as a quarantine file: the folder holds at most what was expected.
TEST(Downloader, LongerOrWrongFullBodiesNeverStayInTheObjectFolder) {
    constexpr std::size_t kSize = 100000;
    struct Case {
        const char* name;
        json rule;
        int discarded;  // parts the downloader itself has to throw away
    };
    // A stated length beyond the object is refused before anything is written; a body of no
    // stated length is cut by the client at the object's size and then fails to verify.
    const Case cases[] = {
        {"a complete longer body", {{"body", std::string(150000, 'x')}, {"range", "ignore"}}, 0},
        {"a longer body cut short", {{"body", std::string(150000, 'y')}, {"range", "ignore"}, {"send_limit", 120000}},
         0},
        {"wrong bytes of the full size, then the connection ends",
         {{"body", std::string(kSize, 'z')}, {"content_length", 120000}}, 0},
        {"a longer body of no stated length",
         {{"body", std::string(150000, 'w')}, {"range", "ignore"}, {"content_length", false}}, kDownloadAttempts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetDesc a = PatternAsset("a/long.pak", kSize);
        FaultServer server(json{{"/o/a/long.pak", c.rule}});
        ASSERT_TRUE(server.started());
        Stage s;
        LogCapture log;
        Recorder rec;
        Downloader d = s.Make(server.Url("/o"));
        d.SetRetryWaitUnit(std::chrono::milliseconds(20));
        const DownloadResult r = d.DownloadAll({a}, rec.Callback(), {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(server.Count("/o/a/long.pak"), kDownloadAttempts);
        const FolderSizes sizes = SizesIn(s.objects);
        EXPECT_EQ(sizes.files, 0u);
        EXPECT_LE(sizes.largest, kSize);
        EXPECT_EQ(log.Count("WARN  bozuk parca atiliyor: a/long.pak"), c.discarded) << log.Text();
        EXPECT_EQ(log.Count("sunucu icerigi manifest ile uyusmuyor"), 0);
        EXPECT_EQ(rec.Last().bytesDone, 0u);
        EXPECT_FALSE(rec.overTotal);
    }
}

// Each byte that arrives is charged to the rate limit once: neither the resumed part nor a
// body beyond the object's size is charged again on every read.
TEST(Downloader, RateLimitIsChargedOnceForEachByteThatArrives) {
    constexpr std::size_t kSize = 100000;
    const json broken = {{"pattern", kSize}, {"send_limit", 40000}};
    struct Case {
        const char* name;
        json rules;
        std::uint64_t charged;  // 0: at most what the server sent
    };
    const Case cases[] = {
        {"resumed", json::array({broken, {{"pattern", kSize}}}), kSize},
        {"resume ignored", json::array({broken, {{"pattern", kSize}, {"range", "ignore"}}}), 40000 + kSize},
        {"longer body", {{"body", std::string(300000, 'x')}, {"range", "ignore"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetDesc a = PatternAsset("a/charged.pak", kSize);
        FaultServer server(json{{"/o/a/charged.pak", c.rules}});
        ASSERT_TRUE(server.started());
        Stage s;
        Downloader d = s.Make(server.Url("/o"), 1, 1ULL << 30);
        d.SetRetryWaitUnit(std::chrono::milliseconds(20));
        d.DownloadAll({a}, {}, {});
        if (c.charged != 0) {
            EXPECT_EQ(d.ChargedBytes(), c.charged);
        } else {
            EXPECT_LE(d.ChargedBytes(), 300000u * static_cast<std::uint64_t>(server.Count("/o/a/charged.pak")));
        }
    }
}

// Without memory to check an object, nothing is known against it: a good object is kept
// (neither removed nor quarantined) and a later stage takes it without fetching it again.
TEST(Downloader, ObjectThatCouldNotBeCheckedForMemoryStays) {
    const std::string content = std::string(300000, 'm') + Noise(1000, 5);
    const std::string packed = Lz4Block(content);
    AssetDesc present = PlainAsset("assets/present.pak", content);
    present.lz4 = true;
    present.compressedSize = packed.size();
    AssetDesc fetched = PlainAsset("assets/fetched.pak", content + "f");
    const std::string packedFetched = Lz4Block(content + "f");
    fetched.lz4 = true;
    fetched.compressedSize = packedFetched.size();
    ScratchDir served("served");
    WriteFile(served / L"present", packed);
    WriteFile(served / L"fetched", packedFetched);
    FaultServer server(json{{"/o/assets/present.pak", {{"file", UnixPath(served / L"present")}}},
                        {"/o/assets/fetched.pak", {{"file", UnixPath(served / L"fetched")}}}});
    ASSERT_TRUE(server.started());
    Stage s;
    std::filesystem::create_directories(s.objects);
    WriteFile(s.Object(present), packed);

    LogCapture log;
    SetObjectBufferCeilingForTests(1000);
    Downloader d = s.Make(server.Url("/o"), 1);
    const DownloadResult r = d.DownloadAll({present, fetched}, {}, {});
    SetObjectBufferCeilingForTests(0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed, 2u);
    EXPECT_EQ(server.Count("/o/assets/present.pak"), 0);
    EXPECT_EQ(server.Count("/o/assets/fetched.pak"), 1);
    EXPECT_EQ(log.Count("sebep=dogrulama icin bellek yetersiz"), 2) << log.Text();
    EXPECT_EQ(log.Count("sunucu icerigi manifest ile uyusmuyor"), 0);
    for (const AssetDesc& a : {present, fetched}) {
        EXPECT_TRUE(std::filesystem::exists(s.Object(a))) << a.path;
        EXPECT_FALSE(std::filesystem::exists(QuarantinePath(s.Object(a)))) << a.path;
    }

    Downloader again = s.Make(server.Url("/o"), 1);
    EXPECT_TRUE(again.DownloadAll({present, fetched}, {}, {}).ok);
    EXPECT_EQ(server.Count("/o/assets/fetched.pak"), 1);
    EXPECT_EQ(server.Count("/o/assets/present.pak"), 0);
}
