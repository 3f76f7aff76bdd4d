#include <windows.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "update/file_time.h"
#include "update/worker_pool.h"

namespace launcher {
namespace {

std::uint64_t FromFileTime(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    // High 1 and low 5 give 4294967296 + 5 = 4294967301.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// Folders are listed a few at a time: under Wine a listing reads each entry's attributes
// with calls that several threads can make at once.
constexpr std::size_t kListingThreads = 4;

// Files of one folder: each one's index and name.
struct FolderFiles {
    std::wstring_view folder;
    std::vector<std::pair<std::size_t, std::wstring_view>> files;
    const FolderListings::Listed* known = nullptr;  // listed before
    FolderListing listing = FolderListing::Missing;
    std::vector<FolderEntry> entries;
};

// Split at the last separator, as parent_path and filename would, without parsing paths.
std::vector<FolderFiles> GroupByFolder(const std::vector<std::wstring_view>& files) {
    std::vector<FolderFiles> groups;
    std::unordered_map<std::wstring_view, std::size_t> index;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::wstring_view full = files[i];
        const std::size_t slash = full.find_last_of(L"\\/");
        const std::wstring_view folder = slash == std::wstring_view::npos ? std::wstring_view() : full.substr(0, slash);
        const std::wstring_view name = slash == std::wstring_view::npos ? full : full.substr(slash + 1);
        const auto [at, added] = index.emplace(folder, groups.size());
        if (added) groups.push_back({folder, {}, nullptr, FolderListing::Missing, {}});
        groups[at->second].files.emplace_back(i, name);
    }
    return groups;
}

// The files of one folder from its listing; a name missing from it is asked for by itself.
void ReadFromListing(const std::vector<std::wstring_view>& files, FolderListing listing,
                     const std::vector<FolderEntry>& entries, const FolderFiles& group,
                     std::vector<FileSizeAndTime>& out) {
    if (listing == FolderListing::Missing) return;  // nothing of it exists
    std::unordered_map<std::wstring_view, const FolderEntry*> byName;
    if (listing == FolderListing::Complete) {
        byName.reserve(entries.size());
        for (const FolderEntry& entry : entries) byName.emplace(entry.name, &entry);
    }
    for (const auto& [i, name] : group.files) {
        const auto named = byName.find(name);
        if (named == byName.end() || named->second->link) {
            out[i] = ReadSizeAndTime(std::filesystem::path(files[i]));
        } else if (!named->second->folder) {
            out[i] = {true, named->second->size, named->second->writeTime};
        }
    }
}

std::vector<FileSizeAndTime> ReadSizesAndTimesOf(const std::vector<std::wstring_view>& files, FolderListings* keep) {
    std::vector<FileSizeAndTime> out(files.size());
    std::vector<FolderFiles> groups = GroupByFolder(files);
    std::size_t unlisted = 0;
    for (FolderFiles& group : groups) {
        if (keep != nullptr) group.known = keep->Find(group.folder);
        if (group.known == nullptr) ++unlisted;
    }
    WorkerPool pool(std::min(kListingThreads, std::max<std::size_t>(1, unlisted / 8)));
    pool.ForEach(groups.size(), [&](std::size_t, std::size_t g) {
        FolderFiles& group = groups[g];
        if (group.known != nullptr) return ReadFromListing(files, group.known->listing, group.known->entries, group, out);
        group.listing = ListFolder(group.folder.empty() ? std::filesystem::path() : std::filesystem::path(group.folder),
                                   group.entries);
        ReadFromListing(files, group.listing, group.entries, group, out);
    });
    if (keep != nullptr)
        for (FolderFiles& group : groups)
            if (group.known == nullptr) keep->Keep(group.folder, group.listing, std::move(group.entries));
    return out;
}

}  // namespace

bool ReadLastWriteTime(const std::filesystem::path& path, std::uint64_t& out) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    out = FromFileTime(data.ftLastWriteTime);
    return true;
}

std::uint64_t CurrentFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

FileSizeAndTime ReadSizeAndTime(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return {};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link's own attributes: the size is the target's, read through it.
        HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        // A link whose target is gone ends here, and so does a link to a folder, which cannot be
        // opened without FILE_FLAG_BACKUP_SEMANTICS.
        if (handle == INVALID_HANDLE_VALUE) return {};
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL ok = GetFileInformationByHandle(handle, &info);
        CloseHandle(handle);
        if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
        return {true, SizeOf(info.nFileSizeHigh, info.nFileSizeLow), FromFileTime(info.ftLastWriteTime)};
    }
    return {true, SizeOf(data.nFileSizeHigh, data.nFileSizeLow), FromFileTime(data.ftLastWriteTime)};
}

FolderListing ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folder.empty() ? std::wstring(L"*") : (folder / L"*").native();
    // FindExInfoBasic leaves out the short names, which nothing here reads, and the large fetch
    // gets more entries per call to the system.
    HANDLE listing = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) {
        // Missing lets callers take the folder's files as absent without asking, so other errors,
        // such as refused access, must stay apart as Unreadable.
        const DWORD error = GetLastError();
        return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? FolderListing::Missing
                                                                              : FolderListing::Unreadable;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({std::wstring(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                           SizeOf(found.nFileSizeHigh, found.nFileSizeLow), FromFileTime(found.ftLastWriteTime)});
    } while (FindNextFileW(listing, &found));
    // FindNextFileW returns false both at the end and on an error; only the last error tells them
    // apart, and it must be read before FindClose can change it.
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(listing);
    return complete ? FolderListing::Complete : FolderListing::Broken;
}

std::vector<FileSizeAndTime> ReadSizesAndTimes(const std::vector<std::filesystem::path>& files,
                                               FolderListings* keep) {
    std::vector<std::wstring_view> views;
    views.reserve(files.size());
    for (const std::filesystem::path& file : files) views.push_back(file.native());
    return ReadSizesAndTimesOf(views, keep);
}

std::vector<FileSizeAndTime> ReadSizesAndTimes(const std::vector<std::wstring>& files, FolderListings* keep) {
    return ReadSizesAndTimesOf({files.begin(), files.end()}, keep);
}

}  // namespace launcher
