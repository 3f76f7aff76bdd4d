// The fonts' fallback files: this program embeds no font resources, so every face comes
// from the fonts folder or is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "screen/fonts.h"
#include "testkit/log_capture.h"
#include "testkit/testkit.h"
#include "testkit/ui_driver.h"

namespace launcher::test {
namespace {

// Fills scratch folders with real, damaged or absent font files and checks which faces LoadFonts
// returns, which font ImGui falls back to and what is logged. The folder tests prepare a folder,
// hand it to LoadFrom and examine the Loaded it returns, while CompleteFontData checks the
// validation directly on bytes in memory. The good font data is read from the source tree's
// resources folder, so that folder has to be present when the tests run.
std::string RealFont(const wchar_t* name) { return ReadFile(SourceDir() / L"resources" / name); }

std::string MissingLine(const std::filesystem::path& file) { return "font missing: " + PathForLog(file); }

// Loads the fonts from the folder as the launcher does and draws one frame with them.
struct Loaded {
    // ImGui's atlas owns the fonts and the harness is gone once LoadFrom returns, so the tests
    // only compare these pointers with null.
    LauncherFonts fonts;
    // Copied as text during the frame, so it stays readable after the harness is gone.
    std::string defaultFont;
    std::string log;
};

Loaded LoadFrom(const std::filesystem::path& folder) {
    Loaded loaded;
    // Declared outside the inner block so that it also catches what is logged while the harness is
    // torn down.
    LogCapture log;
    {
        UiHarness::Options options;
        // The callback writes into loaded by reference, so loaded has to exist before the harness
        // is built.
        options.beforeBackends = [&] { loaded.fonts = LoadFonts(folder); };
        UiHarness ui(options);
        // A non-fatal check, because googletest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ui.ok());
        ui.Frame([&] {
            UiHarness::InScene([&] {
                // Nothing has been pushed at this point, so the current font is the default one.
                loaded.defaultFont = ImGui::GetFont()->GetDebugName();
                ImGui::TextUnformatted("Dosya Kontrolü");
                if (loaded.fonts.bold != nullptr) {
                    ImGui::PushFont(loaded.fonts.bold, 24.0f);
                    ImGui::TextUnformatted("OYNA");
                    ImGui::PopFont();
                }
            });
        });
    }
    loaded.log = log.Text();
    return loaded;
}

TEST(FontFiles, EachFaceFallsBackToItsFile) {
    struct Case {
        const char* name;
        bool regularFile, boldFile;
    };
    const Case cases[] = {
        {"both files", true, true},
        {"only bold", false, true},
        {"only regular", true, false},
        {"neither", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder("fonts");
        if (c.regularFile) WriteFile(folder / kRegularFontFile, RealFont(kRegularFontFile));
        if (c.boldFile) WriteFile(folder / kBoldFontFile, RealFont(kBoldFontFile));
        const Loaded loaded = LoadFrom(folder.path());

        EXPECT_EQ(loaded.fonts.regular != nullptr, c.regularFile);
        EXPECT_EQ(loaded.fonts.bold != nullptr, c.boldFile);
        // ProggyClean.ttf is the debug name of the font built into ImGui, which takes over when
        // the regular face is missing.
        EXPECT_EQ(loaded.defaultFont, c.regularFile ? "inter_reg.ttf" : "ProggyClean.ttf");
        std::vector<std::string> expected;
        if (!c.regularFile) expected.push_back(MissingLine(folder / kRegularFontFile));
        if (!c.boldFile) expected.push_back(MissingLine(folder / kBoldFontFile));
        // Counting the lines rules out extra messages: two for "neither", none for "both files".
        EXPECT_EQ(std::count(loaded.log.begin(), loaded.log.end(), '\n'), static_cast<long>(expected.size()))
            << loaded.log;
        // The search starts at the bracket before the level, so whatever precedes it on the line
        // does not matter.
        for (const std::string& message : expected)
            EXPECT_NE(loaded.log.find("] WARN  " + message + "\n"), std::string::npos) << loaded.log;
    }
}

TEST(FontFiles, UnusableFilesCostOnlyTheirLooks) {
    const std::string font = RealFont(kRegularFontFile);
    // A font header takes 12 bytes and each table entry 16, so 400 bytes have room for 24 entries
    // while nearly all table data is cut off.
    std::string tableBeyondEnd = font.substr(0, 400);
    std::string oversized = font;
    // The zero padding leaves the font's own tables intact, so only the size, one byte over the
    // limit, can cause the refusal.
    oversized.resize(kMaxFontFileBytes + 1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"100 bytes of a font", font.substr(0, 100)},
        {"text", "Bu bir yazı tipi değil, yalnızca metin; yine de 100 bayttan uzun olsun diye biraz daha yazı."},
        {"truncated to half", font.substr(0, font.size() / 2)},
        {"directory only", tableBeyondEnd},
        {"larger than the cap", oversized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder("fonts");
        WriteFile(folder / kRegularFontFile, c.bytes);
        // A good bold file beside the bad regular one shows that one failure does not take the
        // other face with it.
        WriteFile(folder / kBoldFontFile, RealFont(kBoldFontFile));
        const Loaded loaded = LoadFrom(folder.path());
        EXPECT_EQ(loaded.fonts.regular, nullptr);
        EXPECT_NE(loaded.fonts.bold, nullptr);
        EXPECT_EQ(loaded.defaultFont, "ProggyClean.ttf");
        EXPECT_EQ(loaded.log, "");  // the file exists: nothing is logged
    }

    SCOPED_TRACE("a folder in the file's place");
    ScratchDir folder("fonts");
    std::filesystem::create_directories(folder / kRegularFontFile);
    const Loaded loaded = LoadFrom(folder.path());
    EXPECT_EQ(loaded.fonts.regular, nullptr);
    // Only the regular file's line must be absent. The log need not be empty, since this folder
    // has no bold file either.
    EXPECT_EQ(loaded.log.find("font missing: " + PathForLog(folder / kRegularFontFile)), std::string::npos);
}

TEST(FontFiles, LoadFromAFolderWithTurkishLetters) {
    ScratchDir scratch("fonts");
    // Built from UTF-8 explicitly, because on Windows a path made from a narrow string is read in
    // the ANSI code page.
    const std::filesystem::path folder = scratch / PathFromUtf8("Oyun Klasörü/yazı tipleri İğüşöç");
    std::filesystem::create_directories(folder);
    WriteFile(folder / kRegularFontFile, RealFont(kRegularFontFile));
    WriteFile(folder / kBoldFontFile, RealFont(kBoldFontFile));
    const Loaded loaded = LoadFrom(folder);
    EXPECT_NE(loaded.fonts.regular, nullptr);
    EXPECT_NE(loaded.fonts.bold, nullptr);
    EXPECT_EQ(loaded.log, "");
}

TEST(FontFiles, CompleteFontData) {
    const std::string font = RealFont(kRegularFontFile);
    // The span points into the string without copying. The temporaries passed below live until the
    // end of their full expression, which covers the call.
    auto bytes = [](const std::string& text) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    // A collection whose one face lies at offset 16, with the same tables.
    std::string collection = std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16) + font;
    std::string brokenCollection = collection;
    // The offset is big-endian, so changing its first byte turns 16 into 0x7f000010.
    brokenCollection[12] = '\x7f';  // the face's offset beyond the data

    EXPECT_TRUE(IsCompleteFontData(bytes(font)));
    EXPECT_TRUE(IsCompleteFontData(bytes(collection)));
    EXPECT_FALSE(IsCompleteFontData(bytes(brokenCollection)));
    EXPECT_FALSE(IsCompleteFontData(bytes(font.substr(0, 100))));
    EXPECT_FALSE(IsCompleteFontData(bytes(font.substr(0, font.size() - 1))));
    EXPECT_FALSE(IsCompleteFontData(bytes(std::string(200, 'x'))));
    std::string noTables = font.substr(0, 200);
    // Bytes 4 and 5 hold the number of tables. With a count of zero there is no table to check
    // against the size, and the data must still be refused.
    noTables[4] = noTables[5] = '\0';
    EXPECT_FALSE(IsCompleteFontData(bytes(noTables)));
}

}  // namespace
}  // namespace launcher::test
