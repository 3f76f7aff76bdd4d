/*
 * Drives the HTTP client against real local servers and checks the result, the bytes kept and the
 * progress told for whole, resumed, broken, slow and stopped transfers. NginxTest serves fixed
 * files through nginx; FaultServer plays scripted faults from JSON rules and records the requests
 * it got. Both are judged by HttpResult: ok, a status that stays 0 when no response came, and an
 * error text whose wording the tests fix. A download is also judged by the file it leaves, since a
 * later resume builds on that. Stops come from a stop token, often through DelayedStop, and
 * shortened timings keep the time-out tests brief.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/servers.h"
#include "testkit/testkit.h"
#include "update/http_client.h"
#include "update/http_client_timings.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Call = std::pair<std::uint64_t, std::uint64_t>;

// Expected from Get and from DownloadToFile alike.
constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) GameLauncher/1.0";

std::string AsText(const std::vector<std::uint8_t>& body) { return std::string(body.begin(), body.end()); }

// Every progress call of one download.
struct ProgressLog {
    // Pairs of bytes done and total, in the order of the calls.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // The callback holds a pointer to this log, so the log must stay in place until the download
    // has returned.
    HttpProgress Callback() {
        return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
    }
};

// Requests a stop after a delay, from a thread of its own, and tells how long after the stop
// a call returned.
class DelayedStop {
public:
    using Clock = std::chrono::steady_clock;

    // The thread starts while the object is being built. That works because source_ and stoppedAt_
    // are declared before thread_ and so are already constructed when the lambda uses them.
    explicit DelayedStop(std::chrono::milliseconds delay)
        : thread_([this, delay] {
              std::this_thread::sleep_for(delay);
              // The time is stored before the stop is requested, so whatever request_stop itself
              // sets off counts towards the measured delay. The other way round, a quick call
              // could return before the time was stored.
              stoppedAt_ = Clock::now().time_since_epoch().count();
              source_.request_stop();
          }) {}
    // Destroying a thread that is still joinable would terminate the program. The join waits out
    // the rest of the delay if the tested call ended early.
    ~DelayedStop() { Join(); }
    std::stop_token token() const { return source_.get_token(); }

    // Call right after the stopped call returned.
    std::chrono::milliseconds SinceStop() {
        // The clock is read before the join, because the join may wait for a stop that has not
        // come yet. If the call ended before the stop, the difference is negative and still passes
        // a check for less than a second.
        const Clock::time_point returned = Clock::now();
        Join();
        const Clock::time_point stopped{Clock::duration{stoppedAt_.load()}};
        return std::chrono::duration_cast<std::chrono::milliseconds>(returned - stopped);
    }

private:
    void Join() {
        // SinceStop and the destructor both come through here, and joining twice would throw, so
        // the second visit must do nothing.
        if (thread_.joinable()) thread_.join();
    }

    std::stop_source source_;
    std::atomic<Clock::rep> stoppedAt_{0};
    // Keep this member last: it is constructed after, and destroyed before, the members its
    // function uses.
    std::thread thread_;
};

// Gives each test an nginx over a fresh folder with a 300000-byte object and a five-byte text, a
// second folder for downloads, and a client with the default timings.
class NginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        content_ = FaultServer::Pattern(300000);
        WriteFile(root_ / L"obj.bin", content_);
        WriteFile(root_ / L"small.txt", "hello");
        nginx_ = std::make_unique<NginxServer>(root_.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests need not
        // check the server again.
        ASSERT_TRUE(nginx_->started()) << nginx_->ErrorLog();
    }

    // Members are destroyed from the last to the first: the client, then nginx, then the folders,
    // so the server is gone before the folder it serves is removed.
    ScratchDir root_{"www"};
    ScratchDir work_{"dl"};
    std::string content_;
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<IHttpClient> client_ = CreateHttpClient();
};

}  // namespace

// ---- Get ---------------------------------------------------------------------------------

TEST_F(NginxTest, GetWholeBody) {
    // The old content shows that Get replaces the vector and does not append to it. The last
    // argument, 0, sets no cap: the whole 300000 bytes arrive.
    std::vector<std::uint8_t> body{'o', 'l', 'd'};
    const HttpResult r = client_->Get(nginx_->Url("/obj.bin"), body, {}, 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(AsText(body), content_);
}

TEST_F(NginxTest, GetCapIsInclusive) {
    std::vector<std::uint8_t> body;
    HttpResult r = client_->Get(nginx_->Url("/obj.bin"), body, {}, content_.size());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(body.size(), content_.size());

    // One byte less than the body. The status stays 200, since the response itself was good and
    // just its size was refused.
    r = client_->Get(nginx_->Url("/obj.bin"), body, {}, content_.size() - 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "response too large");
    // What came before the chunk that broke the cap stays.
    EXPECT_LT(body.size(), content_.size());
    EXPECT_EQ(AsText(body), content_.substr(0, body.size()));

    // The vector still holds bytes of the previous answer. "hello" has five bytes against a cap of
    // four, so already the first piece breaks the cap and the body must come back empty.
    r = client_->Get(nginx_->Url("/small.txt"), body, {}, 4);
    EXPECT_EQ(r.error, "response too large");
    EXPECT_TRUE(body.empty());
}

TEST_F(NginxTest, Get404ReadsTheBody) {
    std::vector<std::uint8_t> body;
    const HttpResult r = client_->Get(nginx_->Url("/missing"), body, {}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error, "http 404");
    // A page of nginx's own comes with the 404, and Get hands it over although the result is a
    // failure.
    EXPECT_NE(AsText(body).find("404"), std::string::npos) << AsText(body);
}

TEST(HttpGet, ErrorPageIsCappedLikeABody) {
    FaultServer server(json{{"/err", {{"status", 500}, {"pattern", 5000}}}});
    ASSERT_TRUE(server.started());
    auto client = CreateHttpClient();
    std::vector<std::uint8_t> body;
    HttpResult r = client->Get(server.Url("/err"), body, {}, 0);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.error, "http 500");
    EXPECT_EQ(AsText(body), FaultServer::Pattern(5000));
    // One byte under the 5000 of the page: the cap's error takes the place of "http 500", while
    // the status still tells what the server said.
    r = client->Get(server.Url("/err"), body, {}, 4999);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.error, "response too large");
}

TEST(HttpGet, StopAlreadyRequested) {
    FaultServer server(json{{"/x", {{"body", "payload"}}}});
    ASSERT_TRUE(server.started());
    auto client = CreateHttpClient();
    std::stop_source source;
    source.request_stop();
    std::vector<std::uint8_t> body{'k', 'e', 'e', 'p'};
    const HttpResult r = client->Get(server.Url("/x"), body, source.get_token(), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cancelled");
    EXPECT_EQ(r.status, 0) << "nothing was sent, so no response came";
    // The server's own count confirms that the request was not sent, which the client's result
    // alone could not prove.
    EXPECT_EQ(server.Count("/x"), 0);
}

TEST(HttpGet, SendsNoCacheHeadersAndAcceptsCompression) {
    const std::string text(20000, 'z');
    FaultServer server(json{{"/feed", {{"body", text}, {"gzip", true}}}});
    ASSERT_TRUE(server.started());
    auto client = CreateHttpClient();
    std::vector<std::uint8_t> body;
    const HttpResult r = client->Get(server.Url("/feed?page=1"), body, {}, 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(AsText(body), text);
    const json requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The rule is keyed by "/feed", while the recorded path keeps its query, so this shows the
    // query reached the server unchanged.
    EXPECT_EQ(requests[0]["path"], "/feed?page=1");
    EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), kUserAgent);
    EXPECT_EQ(HeaderOf(requests[0], "Cache-Control"), "no-cache");
    EXPECT_EQ(HeaderOf(requests[0], "Pragma"), "no-cache");
    // An absent header reads as an empty string here: unlike a download, Get asks for no range.
    EXPECT_EQ(HeaderOf(requests[0], "Range"), "");
    // Windows asks for gzip and deflate and decompresses; Wine 8 does neither, and the server
    // then sends the body as it is.
    const std::string accepted = HeaderOf(requests[0], "Accept-Encoding");
    if (!accepted.empty()) {
        EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
    }
}

// A server that accepts and never answers: a stop must not wait for the receive time-out.
TEST(HttpGet, StopWhileTheServerIsSilent) {
    // The two paths put the stop at different waits: "/silent" holds back the headers, "/half"
    // sends 100 of its 9000 bytes and then goes quiet, so the client is waiting inside the body.
    FaultServer server(json{{"/silent", {{"stall_before_headers", true}}}, {"/half", {{"pattern", 9000}, {"stall_after", 100}}}});
    ASSERT_TRUE(server.started());
    auto client = CreateHttpClient();
    for (const char* path : {"/silent", "/half"}) {
        std::vector<std::uint8_t> body;
        // Made right before the call, since its delay runs from construction. The 300 ms give the
        // request time to reach the silent phase.
        DelayedStop stop(300ms);
        const HttpResult r = client->Get(server.Url(path), body, stop.token(), 0);
        // This has to be the first thing after the call, as SinceStop takes the moment of return
        // when it is entered.
        EXPECT_LT(stop.SinceStop(), 1000ms) << path;
        EXPECT_EQ(r.error, "cancelled") << path;
        EXPECT_FALSE(r.ok);
    }
}

TEST(HttpGet, BadAddressAndClosedPort) {
    auto client = CreateHttpClient();
    std::vector<std::uint8_t> body;
    HttpResult r = client->Get("not an address", body, {}, 0);
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means that it
    // begins with this prefix. The error number after it is left open.
    EXPECT_EQ(r.error.rfind("bad url (win32 ", 0), 0u) << r.error;
    EXPECT_EQ(r.status, 0);
    const int port = FreePort();  // nothing listens there
    r = client->Get("http://127.0.0.1:" + std::to_string(port) + "/x", body, {}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    // The prefix names the stage that failed: here the send, in the next test the receive. In both
    // the status is 0, as no response was read.
    EXPECT_EQ(r.error.rfind("send failed (win32 ", 0), 0u) << r.error;
}

TEST(HttpGet, ServerHangsUpBeforeAnswering) {
    FaultServer server(json{{"/x", {{"close_before_headers", true}}}});
    ASSERT_TRUE(server.started());
    auto client = CreateHttpClient();
    std::vector<std::uint8_t> body;
    const HttpResult r = client->Get(server.Url("/x"), body, {}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error.rfind("receive failed (win32 ", 0), 0u) << r.error;
}

// ---- DownloadToFile ----------------------------------------------------------------------

TEST_F(NginxTest, DownloadWholeFileOverAnOlderOne) {
    const auto dest = work_ / L"obj.part";
    // The old file is 100000 bytes longer than the object, so a download that overwrites without
    // truncating would leave a tail of x and fail the comparison.
    WriteFile(dest, std::string(400000, 'x'));
    ProgressLog progress;
    const HttpResult r = client_->DownloadToFile(nginx_->Url("/obj.bin"), dest, progress.Callback(), {}, 0, 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 206) << "nginx answers the range 0- with 206";
    EXPECT_EQ(ReadFile(dest), content_);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), (Call{300000, 300000}));
    // Done must grow with each call; a repeated value would be an error too.
    for (std::size_t i = 1; i < progress.calls.size(); ++i) EXPECT_GT(progress.calls[i].first, progress.calls[i - 1].first);
    for (const auto& call : progress.calls) EXPECT_EQ(call.second, 300000u);
}

TEST_F(NginxTest, ResumeHonoured) {
    const auto dest = work_ / L"obj.part";
    WriteFile(dest, content_.substr(0, 123457));
    ProgressLog progress;
    // The offset equals the length of the partial file written above, so the answer continues
    // right behind it.
    const HttpResult r = client_->DownloadToFile(nginx_->Url("/obj.bin"), dest, progress.Callback(), {}, 123457, 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(ReadFile(dest), content_);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_GT(progress.calls.front().first, 123457u) << "done counts from the offset";
    // The first call comes after at most one read of 64 KiB, so done is no more than 123457 +
    // 65536 = 188993.
    EXPECT_LE(progress.calls.front().first, 123457u + 65536u);
    // The total is that of the whole file, 300000, not the 176543 bytes this response carries.
    for (const auto& call : progress.calls) EXPECT_EQ(call.second, 300000u);
    EXPECT_EQ(progress.calls.back().first, 300000u);
}

TEST_F(NginxTest, ServerRefusesTheRange) {
    const auto dest = work_ / L"obj.part";
    WriteFile(dest, content_);
    // The file is already complete, so the range starts at 300000, one past the last byte, and
    // nginx answers 416. The error page must not end up in the file, which a caller may still find
    // to be good.
    const HttpResult r = client_->DownloadToFile(nginx_->Url("/obj.bin"), dest, {}, {}, content_.size(), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.error, "http 416");
    EXPECT_EQ(ReadFile(dest), content_);
}

TEST_F(NginxTest, MissingObjectLeavesNoFile) {
    const auto dest = work_ / L"none.part";
    const HttpResult r = client_->DownloadToFile(nginx_->Url("/none.bin"), dest, {}, {}, 0, 0);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error, "http 404");
    // The destination must not be created before the status is known to be good, or an empty file
    // would be left behind.
    EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(NginxTest, DestinationCannotBeOpened) {
    const auto dest = work_ / L"no-such-folder" / L"obj.part";
    const HttpResult r = client_->DownloadToFile(nginx_->Url("/obj.bin"), dest, {}, {}, 0, 0);
    EXPECT_FALSE(r.ok);
    // The status is that of the real answer: the destination is opened after the headers have
    // come, so the failure to open it is reported along with 206.
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.error, "open dest failed");
}

// The downloader's workers share one client.
TEST_F(NginxTest, ConcurrentDownloadsShareTheClient) {
    constexpr int kThreads = 6;
    // Sized before the threads start, so that each thread writes an element of its own and nothing
    // is moved meanwhile. It is read after all the joins.
    std::vector<HttpResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            results[i] = client_->DownloadToFile(nginx_->Url("/obj.bin"), work_ / std::to_wstring(i), {}, {}, 0, 0);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(results[i].ok) << results[i].error;
        EXPECT_EQ(ReadFile(work_ / std::to_wstring(i)), content_);
    }
}

// Base for downloads from scripted answers. A test calls Serve first, prepares dest_ if it wants
// to resume, and then calls Download. The file, the log and the client are shared by all the calls
// of one test.
class FaultTest : public ::testing::Test {
protected:
    void Serve(const json& rules) {
        // The new server is built before the old one is released, and it starts with a request log
        // of its own. Addresses must be taken from server_ after this, not kept across calls.
        server_ = std::make_unique<FaultServer>(rules);
        ASSERT_TRUE(server_->started());
    }
    HttpResult Download(const std::string& path, std::uint64_t offset) {
        // Cleared so that the log holds the calls of the latest download alone. The file is left
        // as it is: for an offset above 0 the caller must have written that many bytes to dest_.
        progress_.calls.clear();
        return client_->DownloadToFile(server_->Url(path), dest_, progress_.Callback(), {}, offset, 0);
    }

    ScratchDir work_{"dl"};
    // Initialised from work_, so it must stay declared after it.
    std::filesystem::path dest_ = work_ / L"obj.part";
    ProgressLog progress_;
    std::unique_ptr<FaultServer> server_;
    std::unique_ptr<IHttpClient> client_ = CreateHttpClient();
};

TEST_F(FaultTest, DownloadSendsItsHeaderBlock) {
    Serve({{"/o", {{"pattern", 1000}}}});
    EXPECT_TRUE(Download("/o", 0).ok);
    // The first 321 bytes are put back so that the second request is a resume whose result can be
    // compared with the full pattern.
    WriteFile(dest_, FaultServer::Pattern(1000).substr(0, 321));
    EXPECT_TRUE(Download("/o", 321).ok);
    const json requests = server_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const json& request : requests) {
        EXPECT_EQ(HeaderOf(request, "User-Agent"), kUserAgent);
        // A range counts bytes of the body as encoded, so a compressed answer would not fit the
        // offsets and sizes of the file on disk. Get has no such tie and may accept compression.
        EXPECT_EQ(HeaderOf(request, "Accept-Encoding"), "identity");
        EXPECT_EQ(HeaderOf(request, "Cache-Control"), "no-cache");
        EXPECT_EQ(HeaderOf(request, "Pragma"), "no-cache");
    }
    // Even a download from the start sends a range, which is why a good whole download reports 206
    // where the server honours ranges.
    EXPECT_EQ(HeaderOf(requests[0], "Range"), "bytes=0-");
    EXPECT_EQ(HeaderOf(requests[1], "Range"), "bytes=321-");
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(1000));
}

TEST_F(FaultTest, RangeIgnoredRewritesFromZero) {
    Serve({{"/o", {{"pattern", 200000}, {"range", "ignore"}}}});
    // The x bytes differ from the pattern, so keeping them and appending the full body would show
    // in the comparison.
    WriteFile(dest_, std::string(5000, 'x'));
    const HttpResult r = Download("/o", 5000);
    EXPECT_TRUE(r.ok) << r.error;
    // The 200 tells the client that the body starts at 0 although 5000 was asked for. It must
    // start the file and the progress count afresh.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(200000));
    ASSERT_FALSE(progress_.calls.empty());
    EXPECT_LE(progress_.calls.front().first, 65536u) << "done restarts at 0";
    EXPECT_EQ(progress_.calls.back(), (Call{200000, 200000}));
}

// The body observer is shown each piece once it is in the file, at its offset in the file:
// laid end to end from the first offset, the pieces are the file from there on.
TEST_F(FaultTest, BodyObserverSeesWhatTheFileHolds) {
    struct Case {
        const char* name;
        json rule;
        std::size_t existing;  // bytes of the pattern in the file before, asked to be continued
        std::uint64_t firstOffset;
        bool ok;
    };
    // In the ignored resume 5000 bytes exist, yet the first offset is 0, because the observer is
    // told where the bytes go, not what was asked for. The truncated case still shows its 40000
    // bytes before the download fails.
    const Case cases[] = {
        {"whole body", {{"pattern", 200000}}, 0, 0, true},
        {"resume honoured", {{"pattern", 200000}}, 70001, 70001, true},
        {"resume ignored: the body begins afresh", {{"pattern", 200000}, {"range", "ignore"}}, 5000, 0, true},
        {"truncated", {{"pattern", 100000}, {"send_limit", 40000}}, 0, 0, false},
    };
    for (const Case& c : cases) {
        Serve({{"/o", c.rule}});
        // The pattern for a smaller size is the beginning of that for a larger one, so this is a
        // true partial file, or an empty one for 0.
        WriteFile(dest_, FaultServer::Pattern(c.existing));
        std::vector<std::uint64_t> offsets;
        std::uint64_t next = 0;
        bool contiguous = true;
        std::string seen;
        DownloadOptions options;
        options.resumeOffset = c.existing;
        options.onBody = [&](std::uint64_t at, const std::uint8_t* data, std::size_t size) {
            // The first piece has no predecessor, so its offset is left to the separate check
            // against firstOffset.
            if (!offsets.empty() && at != next) contiguous = false;
            offsets.push_back(at);
            next = at + size;
            seen.append(reinterpret_cast<const char*>(data), size);
        };
        const HttpResult r = client_->DownloadToFile(server_->Url("/o"), dest_, {}, {}, options);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
        ASSERT_FALSE(offsets.empty()) << c.name;
        EXPECT_EQ(offsets.front(), c.firstOffset) << c.name;
        EXPECT_TRUE(contiguous) << c.name;
        // With the resume at 70001 the observer sees 200000 - 70001 = 129999 bytes, which must
        // equal the file from that offset on. Bytes that were there before are not shown to it.
        EXPECT_EQ(seen, ReadFile(dest_).substr(static_cast<std::size_t>(c.firstOffset))) << c.name;
    }
}

TEST_F(FaultTest, RefusedResumeLeavesTheFile) {
    // The answers are given in turn, one for each pass of the loop. None says properly that it
    // starts at 5000: one starts at 4000, one gives no range, two are malformed and the last has
    // no Content-Range at all. Appending such a body could corrupt the file.
    const json answers = json::array({
        {{"status", 206}, {"content_range", "bytes 4000-9999/10000"}, {"pattern", 6000}},
        {{"status", 206}, {"content_range", "bytes */10000"}, {"pattern", 10}},
        {{"status", 206}, {"content_range", "bytes=5000-9999/10000"}, {"pattern", 5000}},
        {{"status", 206}, {"content_range", "bytes -5000/10000"}, {"pattern", 5000}},
        {{"status", 206}, {"pattern", 5000}},
    });
    Serve({{"/o", answers}});
    const std::string partial(5000, 'p');
    for (std::size_t i = 0; i < answers.size(); ++i) {
        WriteFile(dest_, partial);
        const HttpResult r = Download("/o", 5000);
        EXPECT_FALSE(r.ok) << i;
        // The server said 206; the client itself reports 416, so a refused offset looks the same
        // to the caller whether the server or the client found it.
        EXPECT_EQ(r.status, 416) << i;
        EXPECT_EQ(r.error, "resume offset ignored") << i;
        // Restored before each pass and unchanged after it: the check of the range comes before
        // any write, and so before any progress call.
        EXPECT_EQ(ReadFile(dest_), partial) << i;
        EXPECT_TRUE(progress_.calls.empty()) << i;
    }
}

TEST_F(FaultTest, PartialAnswerAtOffsetZeroIsAWholeBody) {
    Serve({{"/o", {{"status", 206}, {"content_range", "bytes 0-999/1000"}, {"pattern", 1000}}}});
    // 3000 bytes shrink to 1000, so the old file is truncated although the status is 206. At
    // offset 0 that status does not mean continuing.
    WriteFile(dest_, std::string(3000, 'x'));
    const HttpResult r = Download("/o", 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(1000));
}

TEST_F(FaultTest, TruncatedBodyKeepsWhatCame) {
    Serve({{"/o", {{"pattern", 100000}, {"send_limit", 40000}}}});
    const HttpResult r = Download("/o", 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 206) << "the range 0- is answered like nginx does";
    EXPECT_EQ(r.error, "truncated body (40000/100000)");
    // The part that arrived is correct from its first byte, so it stays as the start for a resume.
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(40000));
}

TEST_F(FaultTest, TruncatedResumeCountsThisResponse) {
    Serve({{"/o", {{"pattern", 100000}, {"send_limit", 30000}}}});
    WriteFile(dest_, FaultServer::Pattern(20000));
    const HttpResult r = Download("/o", 20000);
    EXPECT_EQ(r.status, 206);
    // The error counts this response alone: 30000 of the 80000 bytes behind the offset. The file
    // and the progress count from the start of the file, so they stand at 20000 + 30000 = 50000 of
    // 100000.
    EXPECT_EQ(r.error, "truncated body (30000/80000)");
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(50000));
    ASSERT_FALSE(progress_.calls.empty());
    EXPECT_EQ(progress_.calls.back(), (Call{50000, 100000}));
}

TEST_F(FaultTest, NoContentLength) {
    Serve({{"/o", {{"pattern", 150000}, {"content_length", false}}},
           {"/short", {{"pattern", 150000}, {"content_length", false}, {"send_limit", 7000}}}});
    HttpResult r = Download("/o", 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(150000));
    ASSERT_FALSE(progress_.calls.empty());
    // A total of 0 means that the size is unknown; a caller that computes a percentage must allow
    // for it.
    for (const auto& call : progress_.calls) EXPECT_EQ(call.second, 0u);
    r = Download("/short", 0);
    EXPECT_TRUE(r.ok) << "without a length a short body counts as complete: " << r.error;
    EXPECT_EQ(ReadFile(dest_).size(), 7000u);
}

// A connection reset mid-body fails the read on Windows. Wine 8 reports a reset as the end of
// the stream (even to a plain Winsock recv), so there the length check catches it instead.
TEST_F(FaultTest, DroppedConnection) {
    // Paced, so that the reset comes while the body is being read, not before the headers.
    Serve({{"/o", {{"pattern", 300000}, {"drop_after", 100000}, {"trickle", json::array({10000, 20})}}}});
    const HttpResult r = Download("/o", 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 206);
    // The Windows error number is left open, while the truncation text is exact, since all 100000
    // bytes sent before the reset must then have been counted.
    const bool readFailed = r.error.rfind("read failed (win32 ", 0) == 0;
    const bool truncated = r.error == "truncated body (100000/300000)";
    EXPECT_TRUE(readFailed || truncated) << r.error;
    const std::string kept = ReadFile(dest_);
    EXPECT_LE(kept.size(), 100000u);
    // How much arrived before the reset is not fixed, so the file is compared with a pattern of
    // its own length: it may be shorter, but not damaged.
    EXPECT_EQ(kept, FaultServer::Pattern(kept.size())) << "what came before the drop stays";
}

TEST_F(FaultTest, StopDuringABlockedReceive) {
    Serve({{"/o", {{"pattern", 300000}, {"stall_after", 1000}}}});
    // The server goes quiet after 1000 bytes, so after 500 ms the client should be waiting in a
    // receive with those bytes already written.
    DelayedStop stop(500ms);
    const HttpResult r = client_->DownloadToFile(server_->Url("/o"), dest_, {}, stop.token(), 0, 0);
    EXPECT_LT(stop.SinceStop(), 1000ms) << "a stop during a silent receive returns within a second";
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.error, "cancelled");
    EXPECT_EQ(ReadFile(dest_), FaultServer::Pattern(1000)) << "what came stays for a resume";
}

TEST_F(FaultTest, StopBetweenChunks) {
    Serve({{"/o", {{"pattern", 100000}, {"trickle", json::array({1000, 50})}}}});
    std::stop_source source;
    std::uint64_t calls = 0;
    const HttpResult r = client_->DownloadToFile(
        server_->Url("/o"), dest_,
        [&](std::uint64_t, std::uint64_t) {
            // The stop is requested from inside the third progress call, so it falls between two
            // reads and needs no timing. The client has to notice it before it reads again, or a
            // fourth call would be counted.
            if (++calls == 3) source.request_stop();
        },
        source.get_token(), 0, 0);
    EXPECT_EQ(r.error, "cancelled");
    EXPECT_EQ(calls, 3u) << "no read after the stop";
}

// The receive time-out, shortened for the test, ends a silent transfer as a failed read.
TEST(HttpTimings, SilentTransferEndsAtTheReceiveTimeout) {
    FaultServer server(json{{"/o", {{"pattern", 5000}, {"stall_after", 100}}}});
    ASSERT_TRUE(server.started());
    HttpClientTimings timings;
    // The other timings keep their defaults, so it is this limit that ends the stalled body.
    timings.receiveTimeout = 1500ms;
    auto client = CreateHttpClient(timings);
    ScratchDir work("dl");
    const HttpResult r = client->DownloadToFile(server.Url("/o"), work / L"o", {}, {}, 0, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("read failed (win32 ", 0), 0u) << r.error;
}

// The slow-transfer rule with a two-second window in place of the minute.
TEST(HttpTimings, SlowTransfer) {
    // A trickle is a pair of bytes and milliseconds. 100 bytes every 250 ms are 400 bytes a
    // second, so "/slow" would need 10 seconds; 1000 every 200 ms are 5000 a second, and "/steady"
    // takes about 2.8 seconds, longer than one window.
    FaultServer server(json{{"/slow", {{"pattern", 4000}, {"trickle", json::array({100, 250})}}},
                        {"/steady", {{"pattern", 14000}, {"trickle", json::array({1000, 200})}}}});
    ASSERT_TRUE(server.started());
    HttpClientTimings timings;
    timings.slowTransferWindow = 2s;
    auto client = CreateHttpClient(timings);
    ScratchDir work("dl");

    HttpResult r = client->DownloadToFile(server.Url("/slow"), work / L"slow", {}, {}, 0, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.error, "transfer too slow");
    const std::string kept = ReadFile(work / L"slow");
    // Something was kept and the body is not complete, so the rule ended a transfer that was
    // moving, not one that had failed to start.
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 4000u);

    r = client->DownloadToFile(server.Url("/steady"), work / L"steady", {}, {}, 0, 0);
    EXPECT_TRUE(r.ok) << "about 5000 bytes a second passes several windows: " << r.error;
    EXPECT_EQ(ReadFile(work / L"steady"), FaultServer::Pattern(14000));
}

// ---- Bounds ------------------------------------------------------------------------------

// A download may not grow its file past the largest size the caller allows: an announced
// length that would pass it is refused before the file is touched, and a body without a
// length is cut at the bound.
TEST_F(NginxTest, DownloadRefusesABodyLongerThanTheFileMayGrow) {
    const auto dest = work_ / L"obj.part";
    struct Case {
        std::uint64_t offset;
        std::uint64_t maxSize;
        const char* error;
    };
    // The bound applies to the finished file, not to the response. Resuming at 123457 with a bound
    // of 299999 is refused although just 176543 bytes would come, because the file would end at
    // 300000. A bound equal to the size passes, one below the partial file is refused, and 0 means
    // no bound.
    const Case cases[] = {
        {0, 300000, ""},
        {0, 299999, "response too large (300000 > 299999)"},
        {123457, 300000, ""},
        {123457, 299999, "response too large (300000 > 299999)"},
        {123457, 100000, "response too large (300000 > 100000)"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        // For offset 0 this is empty, so an untouched file is an empty one.
        const std::string before = content_.substr(0, c.offset);
        WriteFile(dest, before);
        ProgressLog progress;
        const HttpResult r = client_->DownloadToFile(nginx_->Url("/obj.bin"), dest, progress.Callback(), {}, c.offset,
                                                     c.maxSize);
        EXPECT_EQ(r.error, c.error) << c.offset << "/" << c.maxSize;
        EXPECT_EQ(r.ok, std::string(c.error).empty());
        // The status is 206 even for a refusal, because the size is judged from the headers of a
        // good answer.
        EXPECT_EQ(r.status, 206);
        if (r.ok) {
            EXPECT_EQ(ReadFile(dest), content_);
        } else {
            EXPECT_EQ(ReadFile(dest), before) << "refused before the body: the file is untouched";
            EXPECT_TRUE(progress.calls.empty());
        }
    }
}

TEST_F(FaultTest, BodyWithoutALengthIsCutAtTheBound) {
    Serve({{"/o", {{"pattern", 150000}, {"content_length", false}}}});
    struct Case {
        std::uint64_t offset;
        std::uint64_t maxSize;
        bool ok;
    };
    // 150000 is exactly the body and passes, one less is cut, 1 cuts inside the first piece, and 0
    // sets no bound.
    for (const Case& c : {Case{0, 150000, true}, Case{0, 149999, false}, Case{0, 70000, false},
                          Case{0, 1, false}, Case{0, 0, true}}) {
        WriteFile(dest_, "");
        progress_.calls.clear();
        const HttpResult r =
            client_->DownloadToFile(server_->Url("/o"), dest_, progress_.Callback(), {}, c.offset, c.maxSize);
        EXPECT_EQ(r.ok, c.ok) << c.maxSize << ": " << r.error;
        const std::string kept = ReadFile(dest_);
        if (c.ok) {
            EXPECT_EQ(kept, FaultServer::Pattern(150000));
            continue;
        }
        EXPECT_EQ(r.error.rfind("response too large (", 0), 0u) << r.error;
        // Without a length the client cannot know the full size, so the first number of the
        // message is left open and just the bound is checked.
        EXPECT_NE(r.error.find(" > " + std::to_string(c.maxSize) + ")"), std::string::npos) << r.error;
        // The piece that crosses the bound is written up to it and not dropped whole, so with a
        // bound of 70000 the file has 70000 bytes.
        EXPECT_EQ(kept, FaultServer::Pattern(c.maxSize)) << "the file holds exactly the bound";
        // Progress must not tell of bytes that were received but not kept.
        for (const auto& call : progress_.calls) EXPECT_LE(call.first, c.maxSize);
    }
}

// ---- Time limits -------------------------------------------------------------------------

// Whatever the platform does with its own receive time-out, a request ends by the client's
// rules: a silent server within the time-outs (Wine waits for the headers inside the send, and
// its socket time-out may end a silent body first), a trickle by the slow-transfer rule.
TEST(HttpTimings, EveryRequestEndsOnAStallingServer) {
    // "/drip" sends a byte every 600 ms, well inside the receive time-out of 1500 ms, so that
    // limit does not end it. Its 100 bytes would take 60 seconds, and the slow-transfer rule has
    // to step in.
    FaultServer server(json{{"/silent", {{"stall_before_headers", true}}},
                            {"/half", {{"pattern", 5000}, {"stall_after", 100}}},
                            {"/drip", {{"pattern", 100}, {"trickle", json::array({1, 600})}}}});
    ASSERT_TRUE(server.started());
    HttpClientTimings timings;
    timings.resolveTimeout = timings.connectTimeout = timings.sendTimeout = 500ms;
    timings.receiveTimeout = 1500ms;
    timings.slowTransferWindow = 2s;
    auto client = CreateHttpClient(timings);
    ScratchDir work("dl");
    // For "/silent" the stage may differ but the error number must be this one. For "/half" the
    // stage is fixed and the number open. What remains is "/drip".
    const auto endsAsExpected = [](const std::string& path, const std::string& error) {
        if (path == "/silent") return error == "send failed (win32 12002)" || error == "receive failed (win32 12002)";
        if (path == "/half") return error.rfind("read failed (win32 ", 0) == 0;
        return error == "transfer too slow";
    };
    for (const std::string path : {"/silent", "/half", "/drip"}) {
        std::vector<std::uint8_t> body;
        // The clock covers the Get and the download together. The 30 seconds are a generous
        // ceiling, yet half of what a single full "/drip" would take.
        const auto start = std::chrono::steady_clock::now();
        const HttpResult got = client->Get(server.Url(path), body, {}, 0);
        EXPECT_FALSE(got.ok) << path;
        EXPECT_TRUE(endsAsExpected(path, got.error)) << path << " (Get): " << got.error;
        const HttpResult download = client->DownloadToFile(server.Url(path), work / L"o", {}, {}, 0, 0);
        EXPECT_FALSE(download.ok) << path;
        EXPECT_TRUE(endsAsExpected(path, download.error)) << path << " (download): " << download.error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << path;
    }
}

// Time the caller spends in the progress callback (the downloader's rate limit sleeps there)
// is not the server's: a server fast enough passes however long the callback takes.
TEST(HttpTimings, TimeInTheProgressCallbackIsNotSlowness) {
    // 200 bytes every 50 ms are 4000 a second, so the server needs about 1.5 seconds for the body,
    // more than one window of a second.
    FaultServer server(json{{"/o", {{"pattern", 6000}, {"trickle", json::array({200, 50})}}}});
    ASSERT_TRUE(server.started());
    HttpClientTimings timings;
    timings.slowTransferWindow = 1s;
    auto client = CreateHttpClient(timings);
    ScratchDir work("dl");
    int calls = 0;
    const HttpResult r = client->DownloadToFile(
        server.Url("/o"), work / L"o",
        [&](std::uint64_t, std::uint64_t) {
            ++calls;
            // If these sleeps counted against the server, they would lower the measured rate and
            // could end the transfer as too slow.
            std::this_thread::sleep_for(300ms);
        },
        {}, 0, 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadFile(work / L"o"), FaultServer::Pattern(6000));
    // With fewer than two calls there would have been no reading after a sleep, and the test would
    // prove nothing.
    EXPECT_GE(calls, 2);
}

// Stops at every moment of a request, on a client that other threads keep using meanwhile:
// the stopped requests end, and the others' transfers stay whole.
TEST_F(NginxTest, StopsAtAnyMomentLeaveOtherTransfersIntact) {
    std::atomic<bool> done{false};
    std::mutex problemsMutex;
    // The threads put their failures here under the mutex, and the main thread reports them after
    // the joins.
    std::vector<std::string> problems;
    std::vector<std::thread> steady;
    for (int t = 0; t < 2; ++t)
        steady.emplace_back([&, t] {
            // A file for each thread; with a shared one the threads would spoil each other's
            // comparison.
            const auto dest = work_ / (L"steady" + std::to_wstring(t));
            while (!done) {
                const HttpResult r = client_->DownloadToFile(nginx_->Url("/obj.bin"), dest, {}, {}, 0, 0);
                // A transfer counts as whole if the result is ok and the file matches, so damaged
                // bytes under a good result are caught too.
                if (r.ok && ReadFile(dest) == content_) continue;
                std::lock_guard lock(problemsMutex);
                problems.push_back("steady: " + r.error);
            }
        });
    for (int round = 0; round < 40; ++round) {
        // The delays run through 0, 3, 6 and so on to 21 ms and then repeat: round 10 gives 10 % 8
        // * 3 = 6. Even rounds use Get and odd ones a download, so Get meets 0, 6, 12 and 18 ms
        // and downloads 3, 9, 15 and 21.
        DelayedStop stop(std::chrono::milliseconds(round % 8 * 3));
        std::vector<std::uint8_t> body;
        const HttpResult r = round % 2 == 0 ? client_->Get(nginx_->Url("/obj.bin"), body, stop.token(), 0)
                                            : client_->DownloadToFile(nginx_->Url("/obj.bin"),
                                                                      work_ / L"stopped", {}, stop.token(), 0, 0);
        EXPECT_LT(stop.SinceStop(), 1000ms) << round;
        // The object is small enough that a request may finish before its stop comes, so success
        // is allowed. A failure must be the stop and not some other error.
        if (!r.ok) {
            EXPECT_EQ(r.error, "cancelled") << round;
        }
    }
    // Must come before the joins, since the threads loop until they see it. Each still finishes
    // the transfer it is in.
    done = true;
    for (auto& t : steady) t.join();
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
}
