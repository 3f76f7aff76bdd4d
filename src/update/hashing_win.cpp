/*
 * Opens files for hashing through Win32 and the native NT call, and reads them at explicit
 * offsets. A reader gets its handle either from a full path or from a bare name resolved against
 * an open folder, and from then on both kinds behave alike. The folder handle is needed only while
 * such a reader is being constructed. A null handle is the one sign of "not open": failed opens
 * end there, and size queries and reads on it answer false.
 */
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <utility>

#include "update/hashing.h"

namespace launcher {
namespace {

constexpr std::size_t kMaxTransfer = 1u << 30;  // ReadFile takes a 32-bit count
constexpr ULONG kOpenExisting = 1;           // FILE_OPEN
constexpr ULONG kSynchronousFile = 0x20 | 0x40;  // FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE

using CreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                            PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// The system's own call for opening a file relative to an open folder.
CreateFileFunction RelativeOpen() {
    // Looked up once, on the first call; the language makes this initialisation thread-safe, so
    // hashing threads may arrive here together.
    static const CreateFileFunction function = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<CreateFileFunction>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
    }();
    return function;
}

}  // namespace

HashFolder::HashFolder(const std::filesystem::path& folder) {
    // Without the native call the folder could serve no file, so it stays closed and IsOpen
    // answers false.
    if (RelativeOpen() == nullptr) return;
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

HashFolder::~HashFolder() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

// Opened as CreateFileW opens for reading: letter case ignored, links followed, others may
// read and write the file meanwhile.
HashInput::HashInput(const HashFolder& folder, std::wstring_view name) {
    const CreateFileFunction open = RelativeOpen();
    // The length below is a 16-bit count of bytes: 32767 characters give 65534, which fits, while
    // 32768 would give 65536 and wrap to 0.
    if (folder.handle_ == nullptr || open == nullptr || name.empty() || name.size() > 32767) return;
    UNICODE_STRING text{};
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    // The view needs no terminating null, because Length bounds the name.
    text.Buffer = const_cast<PWSTR>(name.data());
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof(attributes);
    attributes.RootDirectory = folder.handle_;
    attributes.ObjectName = &text;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK status{};
    HANDLE file = nullptr;
    // An NTSTATUS of zero or more means success; on failure handle_ stays null. The synchronous
    // option requires SYNCHRONIZE access, which FILE_GENERIC_READ includes.
    if (open(&file, FILE_GENERIC_READ, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
             FILE_SHARE_READ | FILE_SHARE_WRITE, kOpenExisting, kSynchronousFile, nullptr, 0) >= 0)
        handle_ = file;
}

HashInput::HashInput(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = file == INVALID_HANDLE_VALUE ? nullptr : file;
}

HashInput::~HashInput() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

// The source is left null, so its destructor doesn't close the handle that moved here.
HashInput::HashInput(HashInput&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

HashInput& HashInput::operator=(HashInput&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool HashInput::Size(std::uint64_t& size) const {
    LARGE_INTEGER value{};
    if (handle_ == nullptr || !GetFileSizeEx(handle_, &value) || value.QuadPart < 0) return false;
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

// Each read names its offset, so readers of the same file on several threads never share
// a file position.
bool HashInput::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (handle_ == nullptr) return false;
    while (got < size) {
        OVERLAPPED at{};
        // Split into two 32-bit halves: position 5 GiB (0x140000000) becomes Offset 0x40000000 and
        // OffsetHigh 1.
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        if (!ReadFile(handle_, buffer + got, static_cast<DWORD>(std::min(size - got, kMaxTransfer)), &read, &at)) {
            // With an explicit offset, a read starting at or past the end fails with this code.
            // That counts as success with got short, which is how callers recognise the end of the
            // file.
            if (GetLastError() == ERROR_HANDLE_EOF) return true;
            return false;
        }
        if (read == 0) return true;
        got += read;
    }
    return true;
}

}  // namespace launcher
