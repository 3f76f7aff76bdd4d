// The pure rules behind process launch and the running-game lookup.
#include <system_error>

#include "core/process.h"

namespace launcher {
namespace {

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool EqualsIgnoreAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::filesystem::path NormalizeDirForCompare(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path out = std::filesystem::weakly_canonical(dir, ec);
    if (ec || out.empty()) out = dir.lexically_normal();
    if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

bool IsSameOrBelowFolder(const std::filesystem::path& base, const std::filesystem::path& folder) {
    // Comparing whole elements keeps C:\Games2 from counting as below C:\Games, as a text prefix
    // would. A trailing separator on the base would add an empty last element and spoil the match,
    // so callers normalise first. An empty base matches every folder.
    auto it = folder.begin();
    for (const auto& element : base) {
        if (it == folder.end() || !EqualsIgnoreAsciiCase(element.native(), it->native())) return false;
        ++it;
    }
    return true;
}

std::wstring LaunchCommandLine(const std::filesystem::path& exe, std::string_view arguments) {
    std::wstring line = L"\"" + exe.native() + L"\"";
    if (!arguments.empty()) {
        line += L' ';
        // Going through unsigned char keeps a byte above 127 from being sign-extended.
        for (char c : arguments) line += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return line;
}

}  // namespace launcher
