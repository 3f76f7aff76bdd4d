// Keeping folder listings, and making them ahead of a scan.
#include <algorithm>
#include <system_error>

#include "update/file_time.h"

namespace launcher {
namespace {

// Under Wine a process reads one folder's entries at a time, but opening and closing the
// folders go on beside it: four threads list the benchmark's tree in about a third less
// time than two, one thread takes half again as long.
constexpr std::size_t kWalkThreads = 4;

bool IsDriveRoot(std::wstring_view key) { return key.size() == 3 && key[1] == L':' && key[2] == L'\\'; }

std::wstring JoinKey(const std::wstring& folder, std::wstring_view name) {
    std::wstring joined = folder;
    if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
    joined += name;
    return joined;
}

}  // namespace

std::wstring ListingKey(std::wstring_view folder) {
    std::wstring key(folder);
    std::replace(key.begin(), key.end(), L'/', L'\\');
    while (key.size() > 1 && key.back() == L'\\' && !IsDriveRoot(key)) key.pop_back();
    return key;
}

const FolderListings::Listed* FolderListings::Find(std::wstring_view folder) const {
    const auto found = listed_.find(ListingKey(folder));
    return found == listed_.end() ? nullptr : &found->second;
}

const FolderListings::Listed* FolderListings::Find(const std::filesystem::path& folder) const {
    return Find(std::wstring_view(folder.native()));
}

void FolderListings::Keep(std::wstring_view folder, FolderListing listing, std::vector<FolderEntry> entries) {
    listed_[ListingKey(folder)] = {listing, std::move(entries)};
}

void FolderListings::Keep(const std::filesystem::path& folder, FolderListing listing,
                          std::vector<FolderEntry> entries) {
    Keep(std::wstring_view(folder.native()), listing, std::move(entries));
}

void FolderListings::Merge(FolderListings&& other) {
    for (auto& [key, listed] : other.listed_) listed_.insert_or_assign(key, std::move(listed));
    other.listed_.clear();
}

FolderWalk::FolderWalk(const std::filesystem::path& root, const std::vector<std::filesystem::path>& skipped,
                       std::stop_token stop)
    : root_(ListingKey(root.native())), stop_(std::move(stop)) {
    for (const std::filesystem::path& folder : skipped) skipped_.insert(ListingKey(folder.native()));
    queue_.push_back(root_);
    for (std::size_t i = 0; i < kWalkThreads; ++i) {
        try {
            threads_.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break;  // a walk with fewer threads, or none: the scan lists what is missing
        }
    }
}

FolderWalk::~FolderWalk() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.NotifyAll();
    Join();
}

void FolderWalk::Join() {
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

bool FolderWalk::IsWanted(const std::wstring& folder) const {
    return !skipped_.contains(folder) && (!narrowed_ || wanted_.contains(folder));
}

void FolderWalk::Run() {
    std::vector<FolderEntry> entries;
    for (;;) {
        std::wstring folder;
        {
            StopAwareCondition::Lock lock(mutex_);
            changed_.Wait(lock, [&] { return quit_ || stop_.stop_requested() || !queue_.empty() || busy_ == 0; });
            if (quit_ || stop_.stop_requested() || queue_.empty()) {
                // Stopped, or nothing queued and nobody listing: nothing more will come.
                quit_ = true;
                lock.unlock();
                changed_.NotifyAll();
                return;
            }
            folder = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        const FolderListing listing = ListFolder(std::filesystem::path(folder), entries);
        {
            std::lock_guard lock(mutex_);
            --busy_;
            for (const FolderEntry& entry : entries) {
                if (!entry.folder || entry.link) continue;
                std::wstring sub = JoinKey(folder, entry.name);
                if (IsWanted(sub)) queue_.push_back(std::move(sub));
            }
            listings_.Keep(std::wstring_view(folder), listing, std::move(entries));
            entries.clear();
        }
        changed_.NotifyAll();
    }
}

void FolderWalk::Finish(const std::vector<std::wstring>& wanted, FolderListings& into) {
    {
        std::lock_guard lock(mutex_);
        narrowed_ = true;
        for (const std::wstring& folder : wanted) {
            // The folder and every folder between it and the root.
            std::wstring key = ListingKey(folder);
            while (key.size() >= root_.size() && wanted_.insert(key).second) {
                const std::size_t slash = key.rfind(L'\\');
                if (slash == std::wstring::npos) break;
                key.resize(slash);
            }
        }
        std::erase_if(queue_, [&](const std::wstring& folder) { return !IsWanted(folder); });
    }
    changed_.NotifyAll();
    Join();
    std::lock_guard lock(mutex_);
    into.Merge(std::move(listings_));
}

}  // namespace launcher
