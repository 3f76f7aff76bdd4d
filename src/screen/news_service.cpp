#include "screen/news_service.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/bounded_json.h"
#include "core/log.h"
#include "update/http_client.h"
#include "update/url.h"

namespace launcher {
namespace {

using Json = nlohmann::json;

// The feed is a flat list of flat objects; anything nested much deeper is refused before
// a tree is built. The cache holds the feed's array one level down.
constexpr int kMaxFeedDepth = 16;
constexpr int kMaxCacheDepth = kMaxFeedDepth + 1;

std::int64_t NowUnixSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

// Whether a cache fetched at this moment is younger than the freshness window. A stamp
// later than now (written while the clock was ahead) proves nothing and counts as stale:
// otherwise one start with a wrong clock would freeze the news until the clock caught up.
// The stored number may be any JSON number (an integer above the 64-bit range arrives as
// a floating-point one), so each kind is compared in its own type; "now - fetched <
// window" is tested as "fetched > now - window", which cannot overflow.
bool IsFresh(const Json& fetchedAt, std::int64_t now) {
    const std::int64_t oldest = now - NewsService::kFreshSeconds;
    if (fetchedAt.is_number_unsigned()) {
        const auto v = fetchedAt.get<std::uint64_t>();
        if (v == 0 || now < 0 || v > static_cast<std::uint64_t>(now)) return false;
        return oldest < 0 || v > static_cast<std::uint64_t>(oldest);
    }
    if (fetchedAt.is_number_integer()) {
        const auto v = fetchedAt.get<std::int64_t>();
        return v > 0 && v <= now && v > oldest;
    }
    if (fetchedAt.is_number_float()) {
        const auto v = fetchedAt.get<double>();
        return v > 0.0 && v <= static_cast<double>(now) && v > static_cast<double>(oldest);
    }
    return false;
}

struct CachedNews {
    std::vector<NewsItem> items;
    bool fresh = false;
};

std::optional<CachedNews> ReadCache(const std::filesystem::path& path, std::int64_t now) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string error;
        const std::optional<Json> doc = ParseJsonBounded(text, false, kMaxCacheDepth, error);
        if (!doc || !doc->is_object()) return std::nullopt;
        CachedNews cached;
        const auto items = doc->find("items");
        if (items != doc->end()) cached.items = ParseNewsItems(*items);
        if (cached.items.empty()) return std::nullopt;
        const auto fetchedAt = doc->find("fetched_at");
        if (fetchedAt == doc->end()) return cached;  // counts as 0: shown, but stale
        if (!fetchedAt->is_number()) return std::nullopt;
        cached.fresh = IsFresh(*fetchedAt, now);
        return cached;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The feed's value goes into the cache as received (moved, never copied), so the next
// start reads it through the same item rules.
void WriteCache(const std::filesystem::path& path, Json&& feed) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    Json cache = Json::object();
    cache["fetched_at"] = NowUnixSeconds();
    cache["items"] = std::move(feed);
    const std::string text = cache.dump(2);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string StringMember(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// The thread must never end the process, not even through a failing log line.
template <typename... Args>
void WarnSafely(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        log::Warn(format, std::forward<Args>(args)...);
    } catch (...) {
    }
}

}  // namespace

std::vector<NewsItem> ParseNewsItems(const Json& value) {
    std::vector<NewsItem> items;
    if (!value.is_array()) return items;
    for (const Json& element : value) {
        if (!element.is_object()) continue;
        NewsItem item{StringMember(element, "title"), StringMember(element, "link"), StringMember(element, "date")};
        if (!IsAllowedUrl(item.link)) item.link.clear();
        if (!item.title.empty()) items.push_back(std::move(item));
    }
    return items;
}

NewsService::~NewsService() { Stop(); }

void NewsService::Start(const std::string& url, const std::filesystem::path& cachePath) {
    if (std::optional<CachedNews> cached = ReadCache(cachePath, NowUnixSeconds())) {
        const bool fresh = cached->fresh;
        PublishItems(std::move(cached->items));
        if (fresh) return;
    }
    if (!IsAllowedUrl(url)) {
        log::Warn("news url rejected: {}", url);
        fetchFailed_.store(true);
        return;
    }
    Stop();
    fetchFailed_.store(false);
    thread_ = std::jthread([this, url, cachePath](std::stop_token stop) { RunFetch(std::move(stop), url, cachePath); });
}

bool NewsService::TakeItems(std::vector<NewsItem>& out) {
    std::lock_guard lock(mutex_);
    if (!ready_) return false;
    out = items_;
    ready_ = false;
    return true;
}

void NewsService::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void NewsService::PublishItems(std::vector<NewsItem> items) {
    if (items.empty()) return;
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    ready_ = true;
}

void NewsService::RunFetch(std::stop_token stop, const std::string& url, const std::filesystem::path& cachePath) {
    bool published = false;
    try {
        published = Fetch(std::move(stop), url, cachePath);
    } catch (const std::exception& e) {
        WarnSafely("news fetch failed: {}", e.what());
    } catch (...) {
        WarnSafely("news fetch failed");
    }
    if (!published) fetchFailed_.store(true);
}

bool NewsService::Fetch(std::stop_token stop, const std::string& url, const std::filesystem::path& cachePath) {
    const std::unique_ptr<IHttpClient> client = CreateHttpClient();
    if (stop.stop_requested()) return false;
    std::vector<std::uint8_t> body;
    const HttpResult result = client->Get(url, body, stop, kMaxFeedBytes);
    if (!result.ok) {
        log::Warn("news fetch failed: {}", result.error.empty() ? std::string("no response") : result.error);
        return false;
    }
    if (body.empty() || stop.stop_requested()) return false;
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    std::string error;
    std::optional<Json> feed = ParseJsonBounded(text, true, kMaxFeedDepth, error);
    if (!feed) {
        log::Warn("news fetch failed: {}", error);
        return false;
    }
    std::vector<NewsItem> items = ParseNewsItems(*feed);
    if (items.empty()) return false;
    WriteCache(cachePath, std::move(*feed));
    PublishItems(std::move(items));
    return true;
}

}  // namespace launcher
