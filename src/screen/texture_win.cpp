/*
 * Finds a raw-data resource through the Win32 calls and hands out a pointer into the loaded
 * module, setting the out values only once everything has succeeded.
 */
#include <windows.h>

#include "screen/texture.h"

namespace launcher {

bool LoadResourceBytes(int number, const void*& data, std::size_t& size) {
    data = nullptr;
    size = 0;
    // A null name means the executable that started the process.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(number), RT_RCDATA);
    if (info == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, info);
    if (loaded == nullptr) return false;
    const DWORD bytes = SizeofResource(module, info);
    const void* start = LockResource(loaded);
    if (start == nullptr || bytes == 0) return false;
    data = start;
    size = bytes;
    return true;
}

}  // namespace launcher
