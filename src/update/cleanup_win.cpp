#include <windows.h>

#include <string>

#include "update/cleanup.h"

namespace launcher {
namespace {

// Read-only files refuse deletion until the attribute is cleared.
void DeleteFileForce(const std::wstring& file, DWORD attributes) {
    if (DeleteFileW(file.c_str())) return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    SetFileAttributesW(file.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    DeleteFileW(file.c_str());
}

// A link is an entry of its own: removing the entry leaves its target alone.
void RemoveEntry(const std::wstring& path, DWORD attributes);

void RemoveContents(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        RemoveEntry(folder + L"\\" + name, found.dwFileAttributes);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

void RemoveEntry(const std::wstring& path, DWORD attributes) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A folder link goes with RemoveDirectoryW on Windows; some systems take it as a file.
        if (!folder || !RemoveDirectoryW(path.c_str())) DeleteFileForce(path, attributes);
        return;
    }
    if (!folder) return DeleteFileForce(path, attributes);
    RemoveContents(path);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTreeNoFollow(const std::filesystem::path& folder) {
    const std::wstring path = folder.lexically_normal().native();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    std::wstring trimmed = path;
    while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
    RemoveEntry(trimmed, attributes);
}

}  // namespace launcher
