/*
 * Turns directory entries into report lines and picks and sorts the files of one folder.
 * ListDirectoryFiles takes the entries of ListFolderEntries, filters and sorts them, and formats
 * each from the size and time it already carries, so only .exe and .dll files cost a further
 * query, for their version.
 */
#include "support/report_files.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/text.h"
#include "screen/format.h"
#include "support/system_report.h"

namespace launcher {
namespace {

// The 11644473600 seconds between 1601 and 1970, in 100 ns units.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

std::string WriteTimeText(const DirectoryEntry& entry) {
    if (!entry.timeKnown) return "-";
    const std::int64_t seconds = FileTimeToUnixSeconds(entry.writeTime);
    // The bounds are checked before formatting, so a time outside them never reaches
    // FormatLocalTime.
    if (seconds < 0 || seconds > kLatestLocalTime) return "-";
    // The C runtime's own range may end before kLatestLocalTime; it then gives no text.
    std::string text = FormatLocalTime(seconds);
    return text.empty() ? std::string("-") : text;
}

}  // namespace

std::string PathToUtf8(const std::filesystem::path& path) { return PathToUtf8Lossy(path); }

std::int64_t FileTimeToUnixSeconds(std::uint64_t fileTime) {
    // Two branches, because the unsigned difference would wrap for times before 1970. A time
    // 15000000 units before it gives -1, not -2.
    if (fileTime >= kUnixEpochAsFileTime)
        return static_cast<std::int64_t>((fileTime - kUnixEpochAsFileTime) / kFileTimeUnitsPerSecond);
    return -static_cast<std::int64_t>((kUnixEpochAsFileTime - fileTime) / kFileTimeUnitsPerSecond);
}

std::string FormatFileDetails(const DirectoryEntry& entry) {
    return fmt::format("{:>12}  {}", entry.sizeKnown ? FormatBytes(entry.size) : "-", WriteTimeText(entry));
}

bool FileEntryNameLess(const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; }

bool ContainsIgnoreCase(std::string text, std::string_view needle) {
    // The cast to unsigned char matters: std::tolower is undefined for the negative values that
    // UTF-8 bytes have in a signed char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(needle) != std::string::npos;
}

bool HasExtension(const std::filesystem::path& path, std::wstring_view extension) {
    return extension.empty() || path.extension().native() == extension;
}

void ListDirectoryFiles(std::string& report, const std::filesystem::path& folder, std::wstring_view filter) {
    // Everything is collected before the first append, so an exception from ListFolderEntries
    // leaves the report text as it was.
    std::vector<DirectoryEntry> files;
    for (DirectoryEntry& entry : ListFolderEntries(folder))
        if (entry.isFile && HasExtension(entry.path, filter)) files.push_back(std::move(entry));
    std::sort(files.begin(), files.end(), FileEntryNameLess);
    if (files.empty()) {
        report += "  (none)\n";
        return;
    }
    for (const DirectoryEntry& file : files) {
        report += fmt::format("  {:<34}{}", PathToUtf8(file.name), FormatFileDetails(file));
        if (HasExtension(file.path, L".exe") || HasExtension(file.path, L".dll")) {
            const std::string version = GetFileVersionString(file.path);
            if (!version.empty()) report += fmt::format("  v{}", version);
        }
        report += '\n';
    }
}

}  // namespace launcher
