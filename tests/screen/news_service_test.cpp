/*
 * Exercises the item parser on its own and the news service end to end against a local HTTP server
 * and a cache file in a scratch folder. A service test prepares an answer, a cache file or both,
 * starts a service, and then looks at the lists it hands out, the cache on disk, the log and the
 * number of requests. Start publishes a usable cached list before it returns, while fetched lists
 * arrive later from another thread and have to be waited for. Stop joins that thread, so tests
 * call it before they rely on final counts or file contents. The log file and the server's
 * counters outlive a single service, so loops reset the counters and keep a running total of
 * warnings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/text.h"
#include "screen/news_service.h"
#include "testkit/servers.h"
#include "testkit/testkit.h"

using launcher::NewsItem;
using launcher::NewsService;
using launcher::ParseNewsItems;
using namespace launcher::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// One path serves as the key of the server's rule, the end of the feed's URL and the key of the
// request counter. If they differed, Requests() would count something other than the feed.
constexpr const char* kFeedPath = "/news.json";
// A feed that answers this late is still on its way when the test looks right after the
// start, even when a busy machine keeps the test's thread waiting a while.
constexpr int kLateAnswerMs = 2000;

// The launcher's log is opened and closed through free functions without a handle, so it is state
// of the whole program and one capture at a time owns it.
class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& file) : file_(file) { launcher::log::Open(file_); }
    ~LogCapture() { launcher::log::Close(); }
    // Reads the whole file anew on each call, so a polling caller sees lines written since the
    // last one. Matches come back in file order, which makes back() the newest, and they add up
    // over the life of the fixture.
    std::vector<std::string> Lines(const std::string& containing) const {
        std::vector<std::string> out;
        const std::string text = ReadFile(file_);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // A last line without a line break still counts. The start then lands one past the end
            // of the text, which ends the loop.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            // Strips the carriage return of a CRLF ending, so "a\r\nb" gives "a" and "b".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find(containing) != std::string::npos) out.push_back(line);
            start = end + 1;
        }
        return out;
    }

private:
    std::filesystem::path file_;
};

// Wall-clock time, because it is compared with the cache's "fetched_at" stamp. The steady clock
// used for measuring durations has no link to calendar time.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> Titles(const std::vector<NewsItem>& items) {
    std::vector<std::string> titles;
    for (const auto& i : items) titles.push_back(i.title);
    return titles;
}

// The member is pasted in as raw text, so it has to bring its own trailing comma: "\"fetched_at\":
// 1, " gives {"fetched_at": 1, "items": [...]}, and "" leaves the member out. The title is not
// escaped either, so it must not hold quotes or backslashes.
std::string CacheText(const std::string& fetchedAtMember, const std::string& title) {
    return fmt::format(R"({{{}"items": [{{"title": "{}", "date": "2024-03-10T11:00:00Z"}}]}})", fetchedAtMember, title);
}

// An empty array nested depth levels deep.
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class NewsServiceTest : public ::testing::Test {
protected:
    // The log's path is built from dir_, so dir_ has to be declared before log_. Destruction runs
    // the other way round and closes the log before the folder object goes.
    NewsServiceTest() : dir_("news"), log_(dir_ / L"launcher.log") {}

    // A fatal failure here keeps the test body from running, so no test talks to a server that did
    // not start.
    void SetUp() override { ASSERT_TRUE(server_.started()); }

    std::filesystem::path CachePath() const { return dir_ / L"engine" / L"launcher" / L"news.json"; }
    bool CacheExists() const { return std::filesystem::exists(CachePath()); }
    // Creates the parent folders as well. Tests that never call this leave that to the service,
    // which then has to write its cache at a path whose folders nobody has made.
    void WriteCache(const std::string& text) {
        std::filesystem::create_directories(CachePath().parent_path());
        WriteFile(CachePath(), text);
    }
    std::string FeedUrl() const { return server_.Url(kFeedPath); }

    // Every request for the feed answers with these bytes and the rule's other members.
    void Answer(const std::string& body, Json rule = Json::object()) {
        // Each answer gets a file of its own, body1.bin, then body2.bin, so a request still being
        // served from an earlier answer does not have its bytes changed underneath it.
        const std::filesystem::path file = dir_ / launcher::PathFromUtf8(fmt::format("body{}.bin", ++bodies_));
        WriteFile(file, body);
        rule["file"] = UnixPath(file);
        // A failed ASSERT leaves only this helper; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(server_.SetRules({{kFeedPath, rule}}));
        ASSERT_TRUE(server_.ResetCounts());
    }
    int Requests() { return server_.Count(kFeedPath); }

    // Items published within the time, or an empty list.
    std::vector<NewsItem> AwaitItems(NewsService& news, std::chrono::milliseconds timeout = 10s) {
        std::vector<NewsItem> items;
        // The result of the wait is dropped on purpose: after a timeout the list is still empty,
        // and the caller's comparison of titles reports it.
        WaitFor([&] { return news.TakeItems(items); }, timeout);
        return items;
    }

    // Lets a fetch that publishes nothing run to its end.
    void AwaitQuietEnd() {
        // The counter shows that the request reached the server, not that the service has dealt
        // with the answer; the pause below gives it time for that. The counter must have been
        // reset beforehand, or an older request would satisfy the wait at once.
        ASSERT_TRUE(WaitFor([&] { return Requests() >= 1; }, 10s));
        SleepMs(500);
    }

    ScratchDir dir_;
    LogCapture log_;
    FaultServer server_;
    int bodies_ = 0;
};

}  // namespace

TEST(ParseNewsItems, ItemRules) {
    // The literal needs the j delimiter because alert(1)" contains the two characters that would
    // end a plain raw string.
    const Json feed = Json::parse(R"j([
        {"title": "Bakım", "link": "https://example.test/a?b=1", "date": "2024-03-10T11:00:00Z", "extra": [1]},
        {"title": "Boş bağlantı", "link": "javascript:alert(1)", "date": 5},
        {"title": "", "link": "https://example.test/empty"},
        {"title": 7},
        {"link": "https://example.test/no-title"},
        "text", 3, null, [{"title": "nested"}],
        {"title": "Boşluk", "link": "https://example.test/a b"},
        {"title": "Sadece başlık"}
    ])j");
    const std::vector<NewsItem> items = ParseNewsItems(feed);
    // Four of the entries survive. A title that is missing, empty or not a string drops the entry,
    // and so does anything that is not an object; the array inside the list is not searched for
    // items. A bad link or date only empties that field, as with the javascript: link, the link
    // with a space and the numeric date.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Bakım");
    EXPECT_EQ(items[0].link, "https://example.test/a?b=1");
    EXPECT_EQ(items[0].date, "2024-03-10T11:00:00Z");
    EXPECT_EQ(items[1].title, "Boş bağlantı");
    EXPECT_EQ(items[1].link, "");
    EXPECT_EQ(items[1].date, "");
    EXPECT_EQ(items[2].title, "Boşluk");
    EXPECT_EQ(items[2].link, "");
    EXPECT_EQ(items[3].title, "Sadece başlık");
    // Anything but an array at the top gives an empty list, even an object that looks like an
    // item.
    for (const char* notAList : {R"({"title": "x"})", R"("x")", "1", "null", "{}"}) {
        EXPECT_TRUE(ParseNewsItems(Json::parse(notAList)).empty()) << notAList;
    }
}

TEST_F(NewsServiceTest, WithoutCacheTheFetchedItemsArriveAndAreCachedAsReceived) {
    const std::string feed =
        R"([{"title":"Bakım","link":"https://example.test/a","date":"2024-03-10T11:00:00Z","extra":{"x":1}},)"
        R"j(5,{"title":""},{"title":"İkinci","link":"javascript:alert(1)"}])j";
    Answer(feed, {{"delay_ms", kLateAnswerMs}});
    NewsService news;
    // Taken on both sides of the fetch to bracket the stamp. All three values are whole seconds,
    // so equality has to be allowed at either end.
    const std::int64_t before = NowSeconds();
    news.Start(FeedUrl(), CachePath());
    std::vector<NewsItem> items;
    EXPECT_FALSE(news.TakeItems(items));  // nothing cached, the answer is still on its way
    items = AwaitItems(news);
    const std::int64_t after = NowSeconds();
    ASSERT_EQ(Titles(items), (std::vector<std::string>{"Bakım", "İkinci"}));
    EXPECT_EQ(items[0].link, "https://example.test/a");
    EXPECT_EQ(items[1].link, "");
    EXPECT_FALSE(news.TakeItems(items));  // once per publication
    news.Stop();
    EXPECT_EQ(Requests(), 1);

    const std::string text = ReadFile(CachePath());
    // rfind with position 0 can match only at the very start, so this is a prefix check. It fixes
    // the two-space indentation and "fetched_at" as the first member.
    EXPECT_EQ(text.rfind("{\n  \"fetched_at\": ", 0), 0u) << text;
    EXPECT_LT(text.find("\"fetched_at\""), text.find("\"items\""));
    EXPECT_NE(text.find("\"Bakım\""), std::string::npos);  // UTF-8, not escaped
    const Json cache = Json::parse(text);
    ASSERT_TRUE(cache["fetched_at"].is_number_integer());
    EXPECT_GE(cache["fetched_at"].get<std::int64_t>(), before);
    EXPECT_LE(cache["fetched_at"].get<std::int64_t>(), after);
    EXPECT_EQ(cache["items"], Json::parse(feed));  // every element, the dropped ones too
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(log_.Lines("news").empty());
}

TEST_F(NewsServiceTest, TheCacheAgeDecidesWhetherToFetch) {
    // Fresh means shown and not fetched, Stale means shown and then replaced by a fetch, Ignored
    // means not shown but fetched. A missing stamp is merely Stale, while a string, boolean or
    // null in its place makes the whole cache Ignored.
    enum class Kind { Fresh, Stale, Ignored };
    // Read once for the whole table, so entries grow older as the loop runs. The 1790 case follows
    // two stale ones that wait a second each and is about 1792 seconds old when loaded, still
    // under the limit; the 1800 case can only get older. Together they place the limit between the
    // two. Slow cases put ahead of the 1790 one would use up its ten seconds of slack.
    const std::int64_t now = NowSeconds();
    // The huge numbers sit at and beyond the ends of the signed 64-bit range, where converting the
    // stamp or subtracting it from the current time could overflow. Each must simply come out as
    // Stale, with the items still shown.
    const struct {
        std::string member;  // the "fetched_at" member as written, "" for none
        Kind kind;
    } cases[] = {
        {fmt::format(R"("fetched_at": {}, )", now - 600), Kind::Fresh},
        {fmt::format(R"("fetched_at": {}, )", now - 7200), Kind::Stale},
        {fmt::format(R"("fetched_at": {}, )", now - 1800), Kind::Stale},
        {fmt::format(R"("fetched_at": {}, )", now - 1790), Kind::Fresh},
        // A stamp in the future (the clock was ahead when it was written) is no proof of
        // freshness: counted as fresh, it would freeze the news until the clock caught up.
        {fmt::format(R"("fetched_at": {}, )", now + 3600), Kind::Stale},
        {fmt::format(R"("fetched_at": {}, )", now + 120), Kind::Stale},
        {fmt::format(R"("fetched_at": {}, )", now), Kind::Fresh},
        {R"("fetched_at": 0, )", Kind::Stale},
        {"", Kind::Stale},
        {R"("fetched_at": -5, )", Kind::Stale},
        {R"("fetched_at": "1700000000", )", Kind::Ignored},
        {R"("fetched_at": true, )", Kind::Ignored},
        {R"("fetched_at": null, )", Kind::Ignored},
        {fmt::format(R"("fetched_at": {}.5, )", now - 600), Kind::Fresh},
        {R"("fetched_at": 1.5, )", Kind::Stale},
        {R"("fetched_at": 1e30, )", Kind::Stale},
        {R"("fetched_at": -1e30, )", Kind::Stale},
        {R"("fetched_at": 9223372036854775807, )", Kind::Stale},
        {R"("fetched_at": 18446744073709551615, )", Kind::Stale},
        {R"("fetched_at": 99999999999999999999999, )", Kind::Stale},
        {R"("fetched_at": -9223372036854775808, )", Kind::Stale},
        {R"("fetched_at": -99999999999999999999999, )", Kind::Stale},
    };
    // The feed answers only after a second, so that a fetch cannot replace the cached list
    // before the test has taken it, however slowly the test's thread runs.
    Answer(R"([{"title": "Yeni"}])", {{"delay_ms", 1000}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        std::filesystem::remove(CachePath());
        WriteCache(CacheText(c.member, "Eski"));
        // The answer is set once before the loop, so the counter has to be cleared here for the
        // counts below to speak of this case alone.
        ASSERT_TRUE(server_.ResetCounts());
        NewsService news;
        news.Start(FeedUrl(), CachePath());
        std::vector<NewsItem> items;
        // No waiting here: the cached list must already be published when Start returns.
        const bool shown = news.TakeItems(items);
        if (c.kind == Kind::Ignored) {
            EXPECT_FALSE(shown);
        } else {
            ASSERT_TRUE(shown);
            EXPECT_EQ(Titles(items), std::vector<std::string>{"Eski"});
            EXPECT_EQ(items[0].date, "2024-03-10T11:00:00Z");
        }
        if (c.kind == Kind::Fresh) {
            // An unwanted fetch could not have delivered its list within this pause, since the
            // feed answers after a second. The request count below is what would reveal it.
            SleepMs(100);
            EXPECT_FALSE(news.TakeItems(items));
            news.Stop();
            EXPECT_EQ(Requests(), 0);
            EXPECT_NE(ReadFile(CachePath()).find("Eski"), std::string::npos);
        } else {
            EXPECT_EQ(Titles(AwaitItems(news)), std::vector<std::string>{"Yeni"});
            news.Stop();
            EXPECT_EQ(Requests(), 1);
            EXPECT_NE(ReadFile(CachePath()).find("Yeni"), std::string::npos);
        }
    }
}

TEST_F(NewsServiceTest, UnusableCachesCountAsNone) {
    const std::int64_t now = NowSeconds();
    // A current stamp on the object-shaped cases: if one of them were accepted, no fetch would
    // follow, and the request count of 1 would fail.
    const std::string fresh = fmt::format(R"("fetched_at": {}, )", now);
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"([{"title": "x"}])",
        fmt::format(R"({{{}"items": []}})", fresh),
        fmt::format(R"({{{}"items": [{{"title": ""}}, 4]}})", fresh),
        fmt::format(R"({{{}"items": {{"title": "x"}}}})", fresh),
        fmt::format(R"({{{}"other": 1}})", fresh),
        // Nested far deeper than any feed: refused, not copied into a crash.
        fmt::format(R"({{{}"items": [{{"title": "x"}}, {}]}})", fresh, Nested(300000)),
    };
    Answer(R"([{"title": "Yeni"}])");
    for (const auto& text : cases) {
        // Cut short because the nested case is more than 600000 characters long.
        SCOPED_TRACE(text.substr(0, 80));
        WriteCache(text);
        ASSERT_TRUE(server_.ResetCounts());
        NewsService news;
        news.Start(FeedUrl(), CachePath());
        // Nothing comes from the cache: the first list is the feed's, however soon a busy
        // machine lets this thread look.
        std::vector<NewsItem> items;
        if (!news.TakeItems(items)) items = AwaitItems(news);
        EXPECT_EQ(Titles(items), std::vector<std::string>{"Yeni"});
        news.Stop();
        EXPECT_EQ(Requests(), 1);
    }
}

TEST_F(NewsServiceTest, TextAfterTheCachedValueIsIgnored) {
    // The cache reader stops after the first complete value. The feed is read more strictly:
    // there, text after the list is a parse error.
    WriteCache(CacheText(fmt::format(R"("fetched_at": {}, )", NowSeconds()), "Eski") + "\n garbage ]]");
    NewsService news;
    news.Start(FeedUrl(), CachePath());
    std::vector<NewsItem> items;
    ASSERT_TRUE(news.TakeItems(items));
    EXPECT_EQ(Titles(items), std::vector<std::string>{"Eski"});
    news.Stop();
    EXPECT_EQ(Requests(), 0);
}

TEST_F(NewsServiceTest, FeedsThatGiveNoItemsAreQuietAndWriteNoCache) {
    const std::string cases[] = {
        R"({"items": [{"title": "x"}]})",
        "[]",
        R"([{"title": ""}, {"title": 1}, "x"])",
        "",  // an empty body
    };
    // No round writes a cache file, so one left behind by any body would fail the check in its own
    // round.
    for (const auto& body : cases) {
        SCOPED_TRACE(body);
        Answer(body);
        ASSERT_TRUE(server_.ResetCounts());
        NewsService news;
        news.Start(FeedUrl(), CachePath());
        // Without this wait the checks below would pass simply because the fetch had not finished.
        AwaitQuietEnd();
        std::vector<NewsItem> items;
        EXPECT_FALSE(news.TakeItems(items));
        news.Stop();
        EXPECT_FALSE(CacheExists());
        EXPECT_TRUE(log_.Lines("news").empty());
    }
}

TEST_F(NewsServiceTest, FailedFetchesAreWarnedAndKeepTheCachedItems) {
    const std::string valid = R"([{"title": "Yeni"}])";
    // The first two bodies are 1048577 bytes, one over the cap; the second starts with a valid
    // list, so its size alone condemns it. They spell the number out, so a larger cap means
    // changing them too. The nested body is about 600000 bytes and passes the size check, which
    // lets the depth check answer. The valid lists sent with 404 and 500 show that the status
    // outweighs the body.
    const struct {
        std::string body;
        int status;
        std::string warning;
    } cases[] = {
        {std::string(1048577, ' ') , 200, "news fetch failed: response too large"},
        {valid + std::string(1048576 - valid.size() + 1, ' '), 200, "news fetch failed: response too large"},
        {R"([{"title": "a"},])", 200, "news fetch failed: [json.exception.parse_error"},
        {R"(/* note */ [{"title": "a"}])", 200, "news fetch failed: [json.exception.parse_error"},
        {R"([{"title": "a"}] [])", 200, "news fetch failed: [json.exception.parse_error"},
        {"[{\"title\": \"a\xff\"}]", 200, "news fetch failed: [json.exception.parse_error"},
        {R"([{"title": "ok"}, )" + Nested(300000) + "]", 200,
         "news fetch failed: document nested deeper than 16 levels"},
        {valid, 404, "news fetch failed: http 404"},
        {valid, 500, "news fetch failed: http 500"},
    };
    // A stamp of 1 is long out of date, so every round both shows this list and fetches.
    const std::string cached = CacheText(R"("fetched_at": 1, )", "Eski");
    int warnings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning + " / " + c.body.substr(0, 40));
        WriteCache(cached);
        Answer(c.body, {{"status", c.status}});
        NewsService news;
        news.Start(FeedUrl(), CachePath());
        std::vector<NewsItem> items;
        ASSERT_TRUE(news.TakeItems(items));
        EXPECT_EQ(Titles(items), std::vector<std::string>{"Eski"});
        ++warnings;
        // The log is shared by all rounds, so the wait is for the running total; waiting for any
        // line at all would be met by an earlier round's warning.
        ASSERT_TRUE(WaitFor([&] { return static_cast<int>(log_.Lines("news fetch failed").size()) == warnings; }, 10s));
        news.Stop();
        const auto lines = log_.Lines("news fetch failed");
        EXPECT_NE(lines.back().find("WARN  " + c.warning), std::string::npos) << lines.back();
        // The cached list was already taken above, and a failed fetch does not publish it again.
        EXPECT_FALSE(news.TakeItems(items));
        EXPECT_EQ(ReadFile(CachePath()), cached);  // a failure never touches the cache
    }
}

TEST_F(NewsServiceTest, AFetchThatEndsWithoutAListSaysThatNoneIsComing) {
    const struct {
        std::string what;
        std::string body;
        int status;
    } cases[] = {
        {"http 404", R"([{"title": "Yeni"}])", 404},
        {"http 500", R"([{"title": "Yeni"}])", 500},
        {"not JSON", R"([{"title": "a"},])", 200},
        {"an empty body", "", 200},
        {"a feed without items", "[]", 200},
        {"a feed whose items have no titles", R"([{"title": ""}, {"link": "https://example.com/"}])", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two-second delay gives the "still fetching" check below something to observe; an
        // immediate answer could have ended the fetch by then.
        Answer(c.body, {{"status", c.status}, {"delay_ms", kLateAnswerMs}});
        NewsService news;
        news.Start(FeedUrl(), CachePath());
        EXPECT_FALSE(news.FetchFailed());  // still fetching
        // True for the empty body and the feeds without usable items as well, although those end
        // without a warning in the log.
        EXPECT_TRUE(WaitFor([&] { return news.FetchFailed(); }, 10s));
        std::vector<NewsItem> items;
        EXPECT_FALSE(news.TakeItems(items));
        news.Stop();
    }

    // A server that is not there, and an address that is refused before any request.
    NewsService unreachable;
    unreachable.Start(fmt::format("http://127.0.0.1:{}/news.json", FreePort()), CachePath());
    EXPECT_TRUE(WaitFor([&] { return unreachable.FetchFailed(); }, 30s));
    NewsService refused;
    refused.Start("ftp://example.test/news.json", CachePath());
    // Checked without waiting: a refused address sets this before Start returns.
    EXPECT_TRUE(refused.FetchFailed());

    // A fetch that publishes a list has not failed, before or after.
    Answer(R"([{"title": "Yeni"}])", {{"delay_ms", kLateAnswerMs}});
    NewsService fetched;
    fetched.Start(FeedUrl(), CachePath());
    EXPECT_FALSE(fetched.FetchFailed());
    EXPECT_EQ(Titles(AwaitItems(fetched)), std::vector<std::string>{"Yeni"});
    fetched.Stop();
    // Stopping after a list has been published does not turn the result into a failure.
    EXPECT_FALSE(fetched.FetchFailed());
}

TEST_F(NewsServiceTest, ABodyOfExactlyTheCapIsAccepted) {
    const std::string valid = R"([{"title": "Sınırda"}])";
    // size() counts bytes, as the cap does: each ı takes two, so the list is 24 bytes long and the
    // spaces fill the rest up to the cap exactly. Trailing spaces are valid JSON.
    Answer(valid + std::string(NewsService::kMaxFeedBytes - valid.size(), ' '));
    NewsService news;
    news.Start(FeedUrl(), CachePath());
    EXPECT_EQ(Titles(AwaitItems(news)), std::vector<std::string>{"Sınırda"});
}

TEST_F(NewsServiceTest, ADeeplyNestedFeedIsRefusedWithoutACrash) {
    // One valid item, then an array nested hundreds of thousands of levels.
    Answer(R"([{"title": "ok"}, )" + Nested(400000) + "]");
    NewsService news;
    news.Start(FeedUrl(), CachePath());
    // The body is about 800000 bytes, below the size cap, so it is the nesting that gets it
    // refused.
    ASSERT_TRUE(WaitFor([&] { return !log_.Lines("news fetch failed").empty(); }, 10s));
    news.Stop();
    std::vector<NewsItem> items;
    // The valid item ahead of the deep array is not published either: a feed is taken whole or not
    // at all.
    EXPECT_FALSE(news.TakeItems(items));
    EXPECT_FALSE(CacheExists());
    // Nesting a feed may really use is still fine.
    Answer(R"([{"title": "ok", "tags": [[[[[[[[[[[[[[1]]]]]]]]]]]]]]}])");
    NewsService again;
    again.Start(FeedUrl(), CachePath());
    EXPECT_EQ(Titles(AwaitItems(again)), std::vector<std::string>{"ok"});
    again.Stop();
    // The feed just accepted is 16 levels deep: the list, the item and 14 arrays of tags. Inside
    // the cache's outer object that becomes 17, so the cache reader has to allow one level more
    // than the feed, or the service could not read back what it wrote.
    NewsService fromCache;
    fromCache.Start(FeedUrl(), CachePath());
    ASSERT_TRUE(fromCache.TakeItems(items));  // the cache holds it one level down
    EXPECT_EQ(Titles(items), std::vector<std::string>{"ok"});
}

TEST_F(NewsServiceTest, RejectedAddressStartsNothing) {
    WriteCache(CacheText(R"("fetched_at": 1, )", "Eski"));
    NewsService news;
    news.Start("ftp://example.test/news.json", CachePath());
    std::vector<NewsItem> items;
    ASSERT_TRUE(news.TakeItems(items));  // the stale cache is still shown
    const auto lines = log_.Lines("news url rejected");
    // Exactly one warning for one Start, already in the log when Start returns. Stop below must
    // also cope with there being no fetch to end.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN  news url rejected: ftp://example.test/news.json"), std::string::npos);
    news.Stop();
    EXPECT_EQ(Requests(), 0);
}

TEST_F(NewsServiceTest, UnreachableServerIsWarned) {
    const int port = FreePort();
    NewsService news;
    news.Start(fmt::format("http://127.0.0.1:{}/news.json", port), CachePath());
    ASSERT_TRUE(WaitFor([&] { return !log_.Lines("news fetch failed").empty(); }, 30s));
    news.Stop();
    const std::string line = log_.Lines("news fetch failed")[0];
    EXPECT_NE(line.find("WARN  news fetch failed: "), std::string::npos);
    // "failed: " is 8 characters long, so the line has to go on after it: the warning must carry
    // some reason, whose wording is left open.
    EXPECT_GT(line.size(), line.find("failed: ") + 8) << line;
}

TEST_F(NewsServiceTest, StopWhileTheServerIsSilentReturnsPromptly) {
    const Json rules[] = {
        {{"stall_before_headers", true}},
        {{"delay_ms", 20000}},
        {{"stall_after", 4}},
    };
    int warnings = 0;
    for (const Json& rule : rules) {
        SCOPED_TRACE(rule.dump());
        Answer(R"([{"title": "Yavaş"}])", rule);
        NewsService news;
        news.Start(FeedUrl(), CachePath());
        ASSERT_TRUE(WaitFor([&] { return Requests() == 1; }, 10s));
        // Lets the fetch settle into its wait for the server, so that Stop has to interrupt a
        // blocked transfer.
        SleepMs(300);
        const auto start = Clock::now();
        news.Stop();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("stop with the server silent (%s) took %.3f s\n", rule.dump().c_str(), took);
        // The delayed answer would take 20 seconds, so a return within one second can only come
        // from cancelling.
        EXPECT_LT(took, 1.0);
        std::vector<NewsItem> items;
        EXPECT_FALSE(news.TakeItems(items));
        EXPECT_FALSE(CacheExists());
        const auto lines = log_.Lines("news fetch failed");
        // No waiting for the line: it must be written by the time Stop returns. The macro
        // evaluates its arguments once, so the total rises by one per round.
        ASSERT_EQ(static_cast<int>(lines.size()), ++warnings);
        EXPECT_NE(lines.back().find("news fetch failed: cancelled"), std::string::npos) << lines.back();
    }
}

TEST_F(NewsServiceTest, ASecondStartReplacesTheFirstFetch) {
    Answer(R"([{"title": "Bir"}])", {{"delay_ms", 20000}});
    NewsService news;
    news.Start(FeedUrl(), CachePath());
    // The first request must have arrived before the answer is swapped, or the first fetch could
    // receive the quick second answer and there would be nothing left to interrupt.
    ASSERT_TRUE(WaitFor([&] { return Requests() == 1; }, 10s));
    Answer(R"([{"title": "İki"}])");
    const auto start = Clock::now();
    news.Start(FeedUrl(), CachePath());  // stops and joins the first fetch
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    // The first list to arrive is the second fetch's; the replaced fetch publishes nothing.
    EXPECT_EQ(Titles(AwaitItems(news)), std::vector<std::string>{"İki"});
    news.Stop();
    news.Stop();  // harmless
}
