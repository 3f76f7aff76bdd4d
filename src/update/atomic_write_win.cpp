/*
 * Stages and replaces files through Win32 calls, either by path or through an open handle. The
 * path functions each finish their work in one call, while FileHandle keeps one handle across
 * writing, flushing and renaming, and owns it until it is closed, moved from or destroyed. The
 * move and rename functions answer a system error code, with 0 kept for success.
 */
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "update/atomic_write.h"

namespace launcher {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// CreateFileW's failure value is not null; mapping it to null lets IsOpen and Close test a single
// value.
void* Adopt(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

std::uint32_t LastErrorOrFailure() {
    const DWORD error = GetLastError();
    // A failure that left no code behind must still read as a failure.
    return error != 0 ? static_cast<std::uint32_t>(error) : static_cast<std::uint32_t>(ERROR_GEN_FAILURE);
}

}  // namespace

void FlushFileToDisk(const std::filesystem::path& path) {
    // FlushFileBuffers needs write access, though nothing is written here. Only reading is shared,
    // so the open fails, and the flush is skipped, while another handle has the file open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

std::uint32_t MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Across volumes this becomes a copy and a delete, without the old-or-new guarantee of
    // RenameReplacing.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
    return LastErrorOrFailure();
}

std::uint32_t RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED, moving a file to another volume fails with
    // kErrorNotSameDevice (17) instead of copying.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return LastErrorOrFailure();
}

std::uint32_t RenameIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to) {
    // With no flags an existing target makes the call itself fail, so no separate check leaves a
    // gap in which a new file could be overwritten.
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return 0;
    return LastErrorOrFailure();
}

bool IsAbsentPath(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    // Only these two errors prove absence; after any other, such as access denied, something may
    // still have the name.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsExistingFolder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Closing first avoids leaking the handle already owned; on self-assignment it would close the
    // very handle to keep.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

FileHandle FileHandle::CreateForWriting(const std::filesystem::path& path) {
    FileHandle file;
    // RenameTo needs the DELETE access requested here; GENERIC_WRITE does not include it.
    file.handle_ = Adopt(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file;
}

FileHandle FileHandle::OpenExisting(const std::filesystem::path& path, bool writable) {
    FileHandle file;
    const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE | DELETE : GENERIC_READ;
    // A reader lets others write and rename the file meanwhile.
    const DWORD share = writable ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    file.handle_ = Adopt(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file;
}

bool FileHandle::Read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &read, nullptr))
        return false;
    got = read;
    return true;
}

bool FileHandle::Write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
        // A call that succeeds but takes nothing counts as failure, since the loop would otherwise
        // never end.
        if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool FileHandle::Flush() { return FlushFileBuffers(AsHandle(handle_)) != 0; }

std::uint32_t FileHandle::RenameTo(const std::filesystem::path& target, bool replace) {
    const std::wstring& name = target.native();
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    // The length limit admits names of up to 32767 units (65534 bytes).
    if (handle_ == nullptr || name.empty() || bytes > 0xFFFFu) return ERROR_INVALID_PARAMETER;
    // FileName is a trailing array, so the buffer needs its offset plus the name and a terminator:
    // a 10-unit name adds 20 + 2 bytes, while FileNameLength counts only the 20.
    std::vector<std::uint8_t> room(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.c_str(), bytes + sizeof(wchar_t));
    if (SetFileInformationByHandle(AsHandle(handle_), FileRenameInfo, info, static_cast<DWORD>(room.size())))
        return 0;
    return LastErrorOrFailure();
}

void FileHandle::Close() {
    if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
    // Makes a repeated Close, such as the destructor's, do nothing.
    handle_ = nullptr;
}

}  // namespace launcher
