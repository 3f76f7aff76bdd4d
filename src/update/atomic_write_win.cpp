/*
 * Carries the Win32 side of replacing a file: bytes go through a FileHandle into one file, are
 * flushed, and a rename then puts that file in place of another. The free functions work on paths
 * and keep nothing between calls, while a FileHandle owns one system handle, with nullptr meaning
 * not open. A handle on the file to be moved must be closed first, because none of the opens here
 * shares deletion and the move would fail.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "update/atomic_write.h"

namespace launcher {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; mapping it here lets IsOpen and
// Close test against nullptr alone.
void* Adopt(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

std::uint32_t LastErrorOrFailure() {
    const DWORD error = GetLastError();
    // A failure that left no code behind must still read as a failure.
    return error != 0 ? static_cast<std::uint32_t>(error) : static_cast<std::uint32_t>(ERROR_GEN_FAILURE);
}

}  // namespace

void FlushFileToDisk(const std::filesystem::path& path) {
    // Write access is asked for although nothing is written: FlushFileBuffers refuses a handle
    // without it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

std::uint32_t MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
    return LastErrorOrFailure();
}

std::uint32_t RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without the copy flag a move to another volume fails with 17 instead of turning into a copy
    // that could stop halfway.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return LastErrorOrFailure();
}

bool IsExistingFolder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has every bit set, so the folder bit alone would also read as true for a
    // missing path.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The handle held so far would leak if it were overwritten unclosed.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

FileHandle FileHandle::CreateForWriting(const std::filesystem::path& path) {
    FileHandle file;
    file.handle_ = Adopt(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file;
}

FileHandle FileHandle::OpenExisting(const std::filesystem::path& path, bool writable) {
    FileHandle file;
    const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share = writable ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    file.handle_ = Adopt(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file;
}

bool FileHandle::Read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    DWORD read = 0;
    // The size is capped before the cast: 4 GiB would become 0 as a DWORD and look like the end of
    // the file. A read may therefore return less than asked for, and callers go on until got is 0.
    if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &read, nullptr))
        return false;
    got = read;
    return true;
}

bool FileHandle::Write(const std::uint8_t* data, std::size_t size) {
    // 2.5 GiB go out as 1, 1 and 0.5 GiB. A write that succeeds with 0 bytes counts as a failure,
    // or the loop would never end; chunks already written stay in the file.
    while (size > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
        if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool FileHandle::Flush() { return FlushFileBuffers(AsHandle(handle_)) != 0; }

void FileHandle::Close() {
    if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
    // Makes a second Close, such as the destructor's, do nothing.
    handle_ = nullptr;
}

}  // namespace launcher
