/*
 * Reads folders through the Win32 find functions and file versions through the version API.
 * ReadFolder is the common step: it fills a vector of entries for one folder and says how the read
 * ended, and its two callers judge that status differently. ListFolderEntries throws only when a
 * listing broke off midway, while WalkFolderTree never throws for a failed read but skips the
 * folder or stops.
 */
#include <windows.h>

#include <system_error>

#include <fmt/format.h>

#include "support/report_files.h"

namespace launcher {
namespace {

// Denied and NotOpened both leave no entries, but a walk goes on past the first and ends at the
// second. BrokeOff means that some entries may already have been collected.
enum class FolderRead { Listed, Denied, NotOpened, BrokeOff };

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// dwReserved0 holds a reparse tag only when the attribute is set, so both are tested. Reparse
// points with other tags are treated as ordinary files and folders.
bool IsLink(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// What a link points to: a file (with its size and time), a folder, or nothing (broken).
void FollowLink(DirectoryEntry& entry) {
    // Opening without FILE_FLAG_OPEN_REPARSE_POINT makes Windows resolve the link. Asking for
    // attributes only, with full sharing, also works on a file that another process is writing;
    // the backup flag is what allows a folder to be opened.
    HANDLE target =
        CreateFileW(entry.path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The entry keeps its name and path but is neither file nor folder, so file filters drop it
    // and walks do not enter it. A link to a folder ends up the same way.
    if (target == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(target, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        entry.isFile = true;
        entry.sizeKnown = true;
        entry.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
        entry.timeKnown = true;
        entry.writeTime = Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    }
    CloseHandle(target);
}

DirectoryEntry EntryFromFindData(const std::filesystem::path& folder, const WIN32_FIND_DATAW& data) {
    DirectoryEntry entry;
    entry.name = data.cFileName;
    entry.path = folder / entry.name;
    if (IsLink(data)) {
        FollowLink(entry);
        return entry;
    }
    entry.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.isFile = !entry.isFolder;
    entry.sizeKnown = true;
    entry.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
    entry.timeKnown = true;
    entry.writeTime = Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    return entry;
}

// Without this filter a walk would enter "." and ".." and never come to an end.
bool IsDotEntry(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

FolderRead ReadFolder(const std::filesystem::path& folder, std::vector<DirectoryEntry>& entries, DWORD& error) {
    const std::wstring pattern = (folder / L"*").native();
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return FolderRead::Listed;  // a folder with no entries at all
        // A folder that does not exist reports a path error rather than a missing file, and so
        // ends up as NotOpened.
        return error == ERROR_ACCESS_DENIED ? FolderRead::Denied : FolderRead::NotOpened;
    }
    FolderRead status = FolderRead::Listed;
    for (;;) {
        if (!IsDotEntry(data.cFileName)) entries.push_back(EntryFromFindData(folder, data));
        if (!FindNextFileW(find, &data)) {
            // Read at once, since FindClose below may change the thread's last error.
            error = GetLastError();
            if (error != ERROR_NO_MORE_FILES) status = FolderRead::BrokeOff;
            break;
        }
    }
    FindClose(find);
    return status;
}

}  // namespace

std::vector<DirectoryEntry> ListFolderEntries(const std::filesystem::path& folder) {
    std::vector<DirectoryEntry> entries;
    DWORD error = 0;
    if (ReadFolder(folder, entries, error) == FolderRead::BrokeOff) {
        throw std::filesystem::filesystem_error("cannot move to the next folder entry", folder,
                                                std::error_code(static_cast<int>(error), std::system_category()));
    }
    return entries;
}

void WalkFolderTree(const std::filesystem::path& folder, const std::function<void(const DirectoryEntry&)>& visit) {
    struct Level {
        std::vector<DirectoryEntry> entries;
        std::size_t next = 0;
    };
    // An explicit stack: a deep tree must not run the thread out of stack.
    std::vector<Level> stack(1);
    DWORD error = 0;
    // The starting folder gets no leniency: even a denied one ends the walk with no visit.
    if (ReadFolder(folder, stack.back().entries, error) != FolderRead::Listed) return;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Advancing next before the descent lets the walk resume at the following sibling once the
        // child level is popped. The level reference must not be used after the push_back below,
        // which may move the stack's elements.
        const DirectoryEntry entry = std::move(level.entries[level.next++]);
        visit(entry);
        if (!entry.isFolder) continue;
        Level child;
        const FolderRead read = ReadFolder(entry.path, child.entries, error);
        if (read == FolderRead::Denied) continue;
        // This gives up the remaining siblings and parents too, and entries read from the child
        // before it broke off are not visited.
        if (read != FolderRead::Listed) return;
        stack.push_back(std::move(child));
    }
}

std::string GetFileVersionString(const std::filesystem::path& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    // The value points into the block, so it needs no freeing but is valid only as long as the
    // block.
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || value == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two 16-bit parts, high part first: 0x0001000A gives "1.10".
    return fmt::format("{}.{}.{}.{}", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                       info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
}

}  // namespace launcher
