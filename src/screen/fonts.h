#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include <imgui.h>

namespace launcher {

// The launcher's two faces in the UI's font atlas (which owns them for the UI context's
// life); either is null when neither its resource nor its file could be used.
struct LauncherFonts {
    ImFont* regular = nullptr;  // registered at 18 px
    ImFont* bold = nullptr;     // registered at 24 px
};

// Embedded font resources and their fallback files in the fonts folder.
inline constexpr int kRegularFontResource = 103;
inline constexpr int kBoldFontResource = 104;
inline constexpr const wchar_t* kRegularFontFile = L"inter_reg.ttf";
inline constexpr const wchar_t* kBoldFontFile = L"inter_bold.ttf";

// Font files larger than this are not read.
inline constexpr std::size_t kMaxFontFileBytes = 32u << 20;

// Registers both faces once, after the UI context exists and before the UI back-ends
// start: each from its embedded resource, else from its file in the fonts folder. Never
// fails; a missing face costs only its looks. The regular face becomes the UI's default
// font; without it the library's built-in font stays the default.
LauncherFonts LoadFonts(const std::filesystem::path& fontsDir);

// Registers a font file at the given pixel size, or returns null. A file that does not
// exist leaves a warning "font missing: <path>"; one the UI cannot use is dropped quietly.
ImFont* LoadFontFile(const std::filesystem::path& file, float sizePixels);

// Registers TrueType data at the given pixel size (the atlas keeps a copy), or returns
// null when the data is not a complete font that the UI can use. name labels the font in
// the UI's debug views.
ImFont* AddFontData(std::span<const unsigned char> data, float sizePixels, const char* name);

// True when the data holds a TrueType/OpenType table directory whose tables all lie
// within it, and more than the 100 bytes below which the UI refuses font data. The UI's
// rasteriser trusts the directory and would read past the end of a truncated file.
bool IsCompleteFontData(std::span<const unsigned char> data);

// The bytes of an embedded font resource of this executable; empty when absent.
std::span<const unsigned char> EmbeddedFontData(int resourceNumber);

}  // namespace launcher
