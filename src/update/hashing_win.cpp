#include <windows.h>

#include <algorithm>
#include <utility>

#include "update/hashing.h"

namespace launcher {
namespace {

constexpr std::size_t kMaxTransfer = 1u << 30;  // ReadFile takes a 32-bit count

}  // namespace

HashInput::HashInput(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = file == INVALID_HANDLE_VALUE ? nullptr : file;
}

HashInput::~HashInput() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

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
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        if (!ReadFile(handle_, buffer + got, static_cast<DWORD>(std::min(size - got, kMaxTransfer)), &read, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) return true;
            return false;
        }
        if (read == 0) return true;
        got += read;
    }
    return true;
}

}  // namespace launcher
