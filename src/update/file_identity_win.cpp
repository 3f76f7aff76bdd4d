/*
 * Asks Windows for the volume serial number and file index behind an open handle, to tell whether
 * two paths lead to one file, and for the long spelling of a file's name.
 */
#include <windows.h>

#include "update/file_identity.h"

namespace launcher {
namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

// Opened for no access and with every sharing mode, so that a running executable or a
// file held open elsewhere can still be asked.
bool QueryIdentity(const std::filesystem::path& path, FileIdentity& out) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well; CreateFileW refuses one without
    // it.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok) return false;
    out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

}  // namespace

bool IsSameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    FileIdentity first;
    FileIdentity second;
    if (!QueryIdentity(a, first) || !QueryIdentity(b, second)) return false;
    return first.volume == second.volume && first.indexHigh == second.indexHigh &&
           first.indexLow == second.indexLow;
}

std::filesystem::path LongFileName(const std::filesystem::path& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // On success n leaves out the terminating null and so stays below the buffer size. With
        // too little room n is the size needed, null included, and the second round has exactly
        // that much; if that fails too, the path's own name is returned.
        const DWORD n = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) break;
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n)).filename();
        buffer.assign(n, L'\0');
    }
    return path.filename();
}

}  // namespace launcher
