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

// Every byte below 0x20 and 0x7F becomes a space, so that text from outside (server
// bodies, manifest fields, file names) cannot break or forge a log line.
std::string ReplaceControlBytes(std::string_view bytes);

// UTF-8 text upper-cased as the file system compares names (ASCII directly, other
// characters through the invariant locale), so that two names of one file get one key.
std::string FoldCaseForFileNames(std::string_view utf8);

// A path as text for a log line, in the process's ANSI code page, with control bytes
// replaced as above; lossy, never throws.
std::string PathForLog(const std::filesystem::path& path);

}  // namespace launcher
