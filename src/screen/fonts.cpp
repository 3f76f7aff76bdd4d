/*
 * Loads the two interface faces into the ImGui font atlas and picks the default font. LoadFonts
 * asks LoadFace for each face; that tries the embedded resource and turns to LoadFontFile if the
 * resource is absent or rejected. Both routes end in AddFontData, which hands bytes to the atlas
 * only after IsCompleteFontData has walked their table directory. Failure travels back as a null
 * ImFont pointer, so one unusable face does not stop the other.
 */
#include "screen/fonts.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "core/text.h"

namespace launcher {
namespace {

// Big-endian, as font files store their numbers. The bounds are the caller's duty: at + 3 must lie
// inside data. Each byte is widened before shifting, since a byte of 0x80 or more shifted by 24
// would not fit an int.
std::uint32_t ReadU32(std::span<const unsigned char> data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
           static_cast<std::uint32_t>(data[at + 2]) << 8 | static_cast<std::uint32_t>(data[at + 3]);
}

std::uint16_t ReadU16(std::span<const unsigned char> data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

// Packs four characters in the same byte order as ReadU32, so the two compare directly: "OTTO"
// becomes 0x4F54544F. The array size of 5 counts the terminator, so a literal of another length
// does not compile.
constexpr std::uint32_t Tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// The outline formats the UI's rasteriser accepts.
bool IsSfntVersion(std::uint32_t version) {
    return version == 0x00010000u || version == Tag("true") || version == Tag("OTTO") || version == Tag("typ1") ||
           version == 0x31000000u;  // "1\0\0\0"
}

// The whole file, read by its wide path; empty when it cannot be read or is too large.
std::vector<unsigned char> ReadFontFile(const std::filesystem::path& file) {
    // Opening at the end makes tellg give the size; a failed tellg gives -1 and is caught by the
    // size check.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxFontFileBytes) return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A short read, for instance of a file that shrank meanwhile, counts as unreadable.
    if (in.gcount() != size) return {};
    return bytes;
}

ImFont* LoadFace(int resourceNumber, float sizePixels, const std::filesystem::path& file) {
    const std::span<const unsigned char> embedded = EmbeddedFontData(resourceNumber);
    ImFont* font = nullptr;
    if (!embedded.empty()) {
        char name[40];
        std::snprintf(name, sizeof name, "resource %d", resourceNumber);
        font = AddFontData(embedded, sizePixels, name);
    }
    return font != nullptr ? font : LoadFontFile(file, sizePixels);
}

}  // namespace

bool IsCompleteFontData(std::span<const unsigned char> data) {
    // The minimum size also covers the fixed reads at offsets 0 to 15 below, which have no check
    // of their own.
    if (data.size() <= 100) return false;
    std::size_t directory = 0;
    if (ReadU32(data, 0) == Tag("ttcf")) {
        // A collection: the face the UI uses is the first one.
        if (ReadU32(data, 8) == 0) return false;
        directory = ReadU32(data, 12);
        // Leaves room for the 12-byte header at directory; the subtraction cannot wrap because
        // size is above 100.
        if (directory > data.size() - 12) return false;
    }
    if (!IsSfntVersion(ReadU32(data, directory))) return false;
    const std::size_t tables = ReadU16(data, directory + 4);
    // A 12-byte header, then 16 bytes per table: 10 tables in a plain font end at 0 + 12 + 160 =
    // 172.
    const std::size_t recordsEnd = directory + 12 + 16 * tables;
    if (tables == 0 || recordsEnd > data.size()) return false;
    for (std::size_t record = directory + 12; record < recordsEnd; record += 16) {
        // Summed in 64 bits, because two large 32-bit values could wrap to a small sum and pass.
        // Offsets count from the start of the data, in a collection too.
        const std::uint64_t offset = ReadU32(data, record + 8);
        const std::uint64_t length = ReadU32(data, record + 12);
        if (offset + length > data.size()) return false;
    }
    return true;
}

ImFont* AddFontData(std::span<const unsigned char> data, float sizePixels, const char* name) {
    // The size limit also keeps the cast to int below in range.
    if (!IsCompleteFontData(data) || data.size() > kMaxFontFileBytes) return nullptr;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.Flags |= ImFontFlags_NoLoadError;
    std::snprintf(config.Name, sizeof config.Name, "%s", name);

    // Data the rasteriser rejects is a user error to the library, which would assert; here
    // it only means the face is not available.
    ImGuiIO& io = ImGui::GetIO();
    // The setting is shared by the whole UI context, so it is put back straight after the call.
    const bool assertOnError = io.ConfigErrorRecoveryEnableAssert;
    io.ConfigErrorRecoveryEnableAssert = false;
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()),
                                                  static_cast<int>(data.size()), sizePixels, &config, nullptr);
    io.ConfigErrorRecoveryEnableAssert = assertOnError;
    return font;
}

ImFont* LoadFontFile(const std::filesystem::path& file, float sizePixels) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    // An error while querying the file gets the same warning as a missing file.
    if (error || !std::filesystem::exists(status)) {
        log::Warn("font missing: {}", PathForLog(file));
        return nullptr;
    }
    const std::vector<unsigned char> bytes = ReadFontFile(file);
    // An unreadable file arrives here as an empty vector and is refused by the size check. The
    // vector dies on return, so the font relies on the atlas's own copy.
    return AddFontData(bytes, sizePixels, PathToUtf8Lossy(file.filename()).c_str());
}

LauncherFonts LoadFonts(const std::filesystem::path& fontsDir) {
    LauncherFonts fonts;
    fonts.regular = LoadFace(kRegularFontResource, 18.0f, fontsDir / kRegularFontFile);
    fonts.bold = LoadFace(kBoldFontResource, 24.0f, fontsDir / kBoldFontFile);
    ImGuiIO& io = ImGui::GetIO();
    // Without a default the library takes the atlas's first font, which would be the bold
    // face when only the regular one failed; its own built-in font is meant instead.
    io.FontDefault = fonts.regular != nullptr ? fonts.regular : io.Fonts->AddFontDefault();
    return fonts;
}

}  // namespace launcher
