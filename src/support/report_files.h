#pragma once

// Folder walks and file details shared by the system report and the bundle builder. The
// walks carry each entry's size and times as the folder listing gives them, so a listing
// costs one pass and no per-file open; only links are followed with a query of their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct DirectoryEntry {
    std::filesystem::path path;
    std::wstring name;      // the last path element
    bool isFile = false;    // a regular file, links followed (a link to a file counts)
    bool isFolder = false;  // a folder that is not a link or junction: walks descend into it
    bool sizeKnown = false;
    std::uint64_t size = 0;
    bool timeKnown = false;
    std::uint64_t writeTime = 0;  // 100 ns units since 1601-01-01 UTC
};

// The folder's own entries in listing order. A folder that does not exist or cannot be
// opened (access denied included) gives none; an error while moving from one entry to
// the next throws std::filesystem::filesystem_error.
std::vector<DirectoryEntry> ListFolderEntries(const std::filesystem::path& folder);

// Every entry below the folder, depth first in the order met, not descending into links;
// folders that cannot be entered are skipped, and any other error ends the walk quietly.
void WalkFolderTree(const std::filesystem::path& folder, const std::function<void(const DirectoryEntry&)>& visit);

// A path as UTF-8; an unpaired surrogate becomes U+FFFD. Never throws.
std::string PathToUtf8(const std::filesystem::path& path);

// "{}.{}.{}.{}" of the file version in the file's version resource, or empty.
std::string GetFileVersionString(const std::filesystem::path& path);

// Seconds since 1970-01-01 UTC of a file time, truncated toward zero.
std::int64_t FileTimeToUnixSeconds(std::uint64_t fileTime);

// "{:>12}  {}" of the size and the local write time, "-" for either when unknown or out
// of FormatLocalTime's range.
std::string FormatFileDetails(const DirectoryEntry& entry);

// By file name, UTF-16 code unit by code unit.
bool FileEntryNameLess(const DirectoryEntry& a, const DirectoryEntry& b);

// Whether the text, with A to Z lower-cased, contains the (lower-case) needle.
bool ContainsIgnoreCase(std::string text, std::string_view needle);

// The file's extension (the standard decomposition's) equals the filter code unit by code
// unit; an empty filter matches every file.
bool HasExtension(const std::filesystem::path& path, std::wstring_view extension);

// Appends the folder's files sorted by name, one line each with details (and the version
// of .exe and .dll files), or "  (none)\n"; a filter keeps one extension only.
void ListDirectoryFiles(std::string& report, const std::filesystem::path& folder, std::wstring_view filter);

}  // namespace launcher
