#include <windows.h>

#include <string>
#include <unordered_map>

#include "update/file_time.h"

namespace launcher {
namespace {

std::uint64_t FromFileTime(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// The files of one folder from its listing; a name missing from it is asked for by itself.
void ReadFromListing(const std::vector<std::filesystem::path>& files, const std::vector<std::size_t>& indices,
                     FolderListing listing, const std::vector<FolderEntry>& entries,
                     std::unordered_map<std::wstring_view, const FolderEntry*>& byName,
                     std::vector<FileSizeAndTime>& out) {
    if (listing == FolderListing::Missing) return;  // nothing of it exists
    byName.clear();
    if (listing == FolderListing::Complete)
        for (const FolderEntry& entry : entries) byName.emplace(entry.name, &entry);
    for (std::size_t i : indices) {
        const auto named = byName.find(files[i].filename().native());
        if (named == byName.end() || named->second->link) {
            out[i] = ReadSizeAndTime(files[i]);
        } else if (!named->second->folder) {
            out[i] = {true, named->second->size, named->second->writeTime};
        }
    }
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

const FolderListings::Listed* FolderListings::Find(const std::filesystem::path& folder) const {
    const auto found = listed_.find(folder.native());
    return found == listed_.end() ? nullptr : &found->second;
}

void FolderListings::Keep(const std::filesystem::path& folder, FolderListing listing,
                          std::vector<FolderEntry> entries) {
    listed_[folder.native()] = {listing, std::move(entries)};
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
    HANDLE listing = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) {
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
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(listing);
    return complete ? FolderListing::Complete : FolderListing::Broken;
}

std::vector<FileSizeAndTime> ReadSizesAndTimes(const std::vector<std::filesystem::path>& files,
                                               FolderListings* keep) {
    std::vector<FileSizeAndTime> out(files.size());
    std::unordered_map<std::wstring, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < files.size(); ++i) byFolder[files[i].parent_path().native()].push_back(i);
    std::vector<FolderEntry> entries;
    std::unordered_map<std::wstring_view, const FolderEntry*> byName;
    for (const auto& [folder, indices] : byFolder) {
        const FolderListing listing = ListFolder(folder, entries);
        ReadFromListing(files, indices, listing, entries, byName, out);
        if (keep != nullptr) keep->Keep(folder, listing, std::move(entries));
    }
    return out;
}


}  // namespace launcher
