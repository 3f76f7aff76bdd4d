/*
 * Implements ArchiveFile on a Win32 handle, where a null handle_ means closed. Create must succeed
 * before Write or Flush can, and ZipWriter reads Error after a failure to learn the reason. Close
 * leaves the last error code in place.
 */
#include <windows.h>

#include <algorithm>

#include "support/zip_writer.h"

namespace launcher {
namespace {

// WriteFile takes a 32-bit count.
constexpr std::size_t kLargestWrite = 1u << 30;

}  // namespace

ArchiveFile::~ArchiveFile() { Close(); }

bool ArchiveFile::Create(const std::filesystem::path& path) {
    Close();
    error_ = 0;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so handle_ is set only past
    // this check.
    if (file == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        return false;
    }
    handle_ = file;
    return true;
}

bool ArchiveFile::Write(std::string_view bytes) {
    if (handle_ == nullptr) return false;
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
        if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr)) {
            error_ = GetLastError();
            return false;
        }
        if (written == 0) {  // took nothing, yet reported no error: nothing to tell
            // Clears any older code, so that ZipWriter::Put falls back to kUnknownWriteError (31)
            // instead of reporting a stale reason.
            error_ = 0;
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool ArchiveFile::Flush() {
    if (handle_ == nullptr) return false;
    if (FlushFileBuffers(static_cast<HANDLE>(handle_))) return true;
    error_ = GetLastError();
    return false;
}

void ArchiveFile::Close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace launcher
