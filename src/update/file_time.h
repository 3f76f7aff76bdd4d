#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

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

// Listings kept for a second look at the same folders, so that the clean-up after a scan
// that changed nothing lists no folder twice. Keyed by the folder's path as spelt.
class FolderListings {
public:
    struct Listed {
        FolderListing listing = FolderListing::Missing;
        std::vector<FolderEntry> entries;
    };
    // Null when the folder was not listed.
    const Listed* Find(const std::filesystem::path& folder) const;
    void Keep(const std::filesystem::path& folder, FolderListing listing, std::vector<FolderEntry> entries);

private:
    std::unordered_map<std::wstring, Listed> listed_;
};

// Sizes and last write times of many files, from one listing of each folder rather than
// one query per file. A name the listing does not show as a plain file under exactly
// that spelling (a link, a name in another case or a short name) is asked for by itself.
// The listings are kept in keep when it is given.
std::vector<FileSizeAndTime> ReadSizesAndTimes(const std::vector<std::filesystem::path>& files,
                                               FolderListings* keep = nullptr);

// The same for one file.
FileSizeAndTime ReadSizeAndTime(const std::filesystem::path& file);

}  // namespace launcher
