#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// UTF-8 to UTF-16; ill-formed input becomes U+FFFD. Never throws.
std::wstring Utf8ToWide(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Never throws.
std::string WideToUtf8(std::wstring_view text);

// A file-system path from UTF-8 text (manifest paths, build values) and back, without
// going through the C locale as std::filesystem's narrow conversions would.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8Lossy(const std::filesystem::path& path);

// A path as text for a log line, in the process's ANSI code page; lossy, never throws.
std::string PathForLog(const std::filesystem::path& path);

}  // namespace launcher
