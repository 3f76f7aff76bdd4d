#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/stop_wait.h"

namespace launcher {

// Windows file times: 100 ns units since 1601-01-01 UTC, read from the file's attributes
// (the standard library's last_write_time only has whole seconds here).
inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// The file's last-write time; false when its attributes cannot be read.
bool ReadLastWriteTime(const std::filesystem::path& path, std::uint64_t& out);

// The current time in the same units.
std::uint64_t CurrentFileTime();

// What the file system tells of one file without opening it.
struct FileSizeAndTime {
    bool found = false;  // an existing file (a folder does not count), links followed
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
};

// One entry of a folder listing, as the listing itself tells it (a link is not followed).
struct FolderEntry {
    std::wstring name;
    bool folder = false;
    bool link = false;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
};

enum class FolderListing {
    Complete,
    Missing,     // the folder does not exist
    Unreadable,  // it cannot be opened for listing
    Broken,      // the listing ended with an error; entries holds what came before
};

// Every entry of the folder but "." and "..", in one pass.
FolderListing ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// A folder's path as listings are keyed: '\\' between parts, none at the end (but for a
// drive's root). Spelt as given otherwise, letter case included.
std::wstring ListingKey(std::wstring_view folder);

// Listings kept for a second look at the same folders, so that the clean-up after a scan
// that changed nothing lists no folder twice. Keyed by ListingKey of the folder's path.
class FolderListings {
public:
    struct Listed {
        FolderListing listing = FolderListing::Missing;
        std::vector<FolderEntry> entries;
    };
    // Null when the folder was not listed.
    const Listed* Find(const std::filesystem::path& folder) const;
    const Listed* Find(std::wstring_view folder) const;
    void Keep(std::wstring_view folder, FolderListing listing, std::vector<FolderEntry> entries);
    void Keep(const std::filesystem::path& folder, FolderListing listing, std::vector<FolderEntry> entries);
    // Takes over the other's listings (those of the same folder replacing ours).
    void Merge(FolderListings&& other);

private:
    std::unordered_map<std::wstring, Listed> listed_;
};

// Lists the folders below a root in the background, a few at a time, never descending into
// a link and leaving out given folders, so that a scan that comes later finds its folders
// already listed: under Wine, listing is what a scan that hashes nothing waits on, and it
// can go on while the manifest is fetched and read.
class FolderWalk {
public:
    FolderWalk(const std::filesystem::path& root, const std::vector<std::filesystem::path>& skipped,
               std::stop_token stop);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // From now on only the wanted folders and those on the way to them are listed; waits
    // until the walk has ended and adds every listing made to into.
    void Finish(const std::vector<std::wstring>& wanted, FolderListings& into);

private:
    void Run();
    void Join();
    bool IsWanted(const std::wstring& folder) const;

    std::wstring root_;
    std::unordered_set<std::wstring> skipped_;
    std::stop_token stop_;
    SlimMutex mutex_;
    StopAwareCondition changed_;
    std::deque<std::wstring> queue_;
    std::size_t busy_ = 0;
    bool quit_ = false;
    bool narrowed_ = false;
    std::unordered_set<std::wstring> wanted_;
    FolderListings listings_;
    std::vector<std::thread> threads_;
};

// Sizes and last write times of many files, from one listing of each folder rather than
// one query per file. A name the listing does not show as a plain file under exactly
// that spelling (a link, a name in another case or a short name) is asked for by itself.
// When keep is given, the folders it already holds are not listed again, and the new
// listings are added to it.
std::vector<FileSizeAndTime> ReadSizesAndTimes(const std::vector<std::filesystem::path>& files,
                                               FolderListings* keep = nullptr);
std::vector<FileSizeAndTime> ReadSizesAndTimes(const std::vector<std::wstring>& files,
                                               FolderListings* keep = nullptr);

// The same for one file.
FileSizeAndTime ReadSizeAndTime(const std::filesystem::path& file);

}  // namespace launcher
