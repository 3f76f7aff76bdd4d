/*
 * Turns paths into log text in the ANSI code page and folds file names to upper case so they can
 * be compared. Both work through Windows conversion calls on UTF-16 text.
 */
#include <windows.h>

#include "core/text.h"

namespace launcher {

std::string PathForLog(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    // This call only measures. As the length is passed explicitly, no terminating zero is counted
    // or written.
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, out.data(), needed, nullptr, nullptr);
    return ReplaceControlBytes(out);
}

std::string FoldCaseForFileNames(std::string_view utf8) {
    bool ascii = true;
    std::string out(utf8);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (ascii) return out;
    std::wstring wide = Utf8ToWide(utf8);
    if (wide.empty()) return out;
    std::wstring upper(wide.size(), L'\0');
    const int length = static_cast<int>(wide.size());
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, upper.data(),
                                      length, nullptr, nullptr, 0);
    // If the system call fails, the name with just its ASCII letters raised is returned.
    if (written != length) return out;
    return WideToUtf8(upper);
}

}  // namespace launcher
