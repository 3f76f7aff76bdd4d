#include <windows.h>

#include "screen/fonts.h"

namespace launcher {

std::span<const unsigned char> EmbeddedFontData(int resourceNumber) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resourceNumber), RT_RCDATA);
    if (info == nullptr) return {};
    const DWORD size = SizeofResource(module, info);
    HGLOBAL handle = LoadResource(module, info);
    const void* data = handle != nullptr ? LockResource(handle) : nullptr;
    if (data == nullptr || size == 0) return {};
    // Resource data stays mapped with the module for the whole run.
    return {static_cast<const unsigned char*>(data), size};
}

}  // namespace launcher
