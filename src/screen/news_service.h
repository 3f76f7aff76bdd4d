#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace launcher {

// One news entry. The title is never empty; the link is empty or an allowed address;
// the date is the feed's text as received.
struct NewsItem {
    std::string title;
    std::string link;
    std::string date;
};

// The items of a feed value: objects of a top-level array with a non-empty string
// "title"; a "link" that fails the URL check is dropped from its item.
std::vector<NewsItem> ParseNewsItems(const nlohmann::json& value);

// The news list of the main screen: the cached list at once, and one fetch of the feed
// on a background thread when the cache is missing or older than 30 minutes.
class NewsService {
public:
    NewsService() = default;
    NewsService(const NewsService&) = delete;
    NewsService& operator=(const NewsService&) = delete;
    ~NewsService();

    // Publishes usable cached items and starts the fetch when needed. Main thread.
    void Start(const std::string& url, const std::filesystem::path& cachePath);

    // True once per published list, which is then copied into out.
    bool TakeItems(std::vector<NewsItem>& out);

    // True once no list can come any more: the fetch ended without one (it failed, or the
    // feed held no item), or the address was refused so that none ran. Any thread.
    bool FetchFailed() const { return fetchFailed_.load(); }

    // Requests stop and joins the fetch thread. Not from the fetch thread itself.
    void Stop();

    static constexpr std::uint64_t kMaxFeedBytes = 1048576;
    static constexpr std::int64_t kFreshSeconds = 1800;

private:
    void PublishItems(std::vector<NewsItem> items);
    void RunFetch(std::stop_token stop, const std::string& url, const std::filesystem::path& cachePath);
    // True when it published a list.
    bool Fetch(std::stop_token stop, const std::string& url, const std::filesystem::path& cachePath);

    std::jthread thread_;
    std::mutex mutex_;
    std::vector<NewsItem> items_;
    bool ready_ = false;
    std::atomic<bool> fetchFailed_{false};
};

}  // namespace launcher
