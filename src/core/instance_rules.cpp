// The launch-place and single-instance rules on plain path text.
#include <cwctype>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "core/paths.h"

namespace launcher {
namespace {

std::wstring LowerNormalised(const std::filesystem::path& folder) {
    std::wstring text = folder.lexically_normal().native();
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return text;
}

// "C:\Games\X\" -> "C:\Games\X", but a root such as "C:\" or "\" keeps its separator.
std::wstring WithoutTrailingSeparators(std::wstring text) {
    // The root's length is the floor for the loop below: it is 3 for "C:\", so nothing is removed
    // there.
    const std::size_t rootEnd = std::filesystem::path(text).root_path().native().size();
    while (text.size() > rootEnd && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    return text;
}

}  // namespace

bool IsArchiveOrTempFolder(const std::filesystem::path& folder, const std::wstring& tempFolder) {
    const std::wstring text = LowerNormalised(folder);
    if (text.empty()) return false;
    // The text is already in lower case with backslashes, so the patterns must be written that way
    // too; "C:/Temp/Rar$1" matches as "c:\temp\rar$1".
    if (text.size() >= 5 && text.find(L"\\rar$") != std::wstring::npos) return true;
    if (text.size() >= 8 && text.find(L".rartemp") != std::wstring::npos) return true;
    std::wstring temp = tempFolder;
    for (wchar_t& c : temp) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    while (!temp.empty() && temp.back() == L'\\') temp.pop_back();
    // An empty prefix would match every folder in the comparison below.
    if (temp.empty()) return false;
    return text.compare(0, temp.size(), temp) == 0;
}

std::uint64_t FolderHash(const std::filesystem::path& folder) {
    // Spellings of one folder must give one hash: "C:\Games\X\" and "c:/games/x" both become
    // "c:\games\x" here.
    const std::wstring text = WithoutTrailingSeparators(LowerNormalised(folder));
    // 64-bit FNV-1a over the text, taking the low byte of each UTF-16 unit first.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t unit : text) {
        const auto u = static_cast<std::uint16_t>(unit);
        for (std::uint8_t byte : {static_cast<std::uint8_t>(u & 0xff), static_cast<std::uint8_t>(u >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// "Local\" keeps the name within the current logon session. The path goes in as a hash because a
// mutex name may not contain further backslashes.
std::wstring InstanceMutexName(const std::filesystem::path& folder) {
    return fmt::format(L"Local\\velmora-launcher-{:016x}", FolderHash(folder));
}

}  // namespace launcher
