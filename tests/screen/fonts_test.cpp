// The launcher's fonts as this program embeds them (fonts_test.rc holds resources 103 and
// 104, as the launcher does), drawn by the real renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "screen/fonts.h"
#include "testkit/log_capture.h"
#include "testkit/testkit.h"
#include "testkit/ui_driver.h"

namespace launcher::test {
namespace {

// The interface's Turkish letters, each with the Latin letter it must not be drawn as.
struct TurkishLetter {
    const char* letter;
    const char* plain;
};
constexpr TurkishLetter kTurkish[] = {{"ı", "i"}, {"İ", "I"}, {"ş", "s"}, {"Ş", "S"}, {"ğ", "g"},
                                      {"Ğ", "G"}, {"ü", "u"}, {"ö", "o"}, {"ç", "c"}};

ImWchar CodePoint(const char* utf8) {
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, utf8, nullptr);
    return static_cast<ImWchar>(c);
}

// A harness whose fonts are loaded as the launcher loads them, from a folder holding
// files that are not fonts (so a face read from a file would fail).
struct FontScene {
    ScratchDir folder{"fonts"};
    LauncherFonts fonts;
    std::unique_ptr<LogCapture> log = std::make_unique<LogCapture>();
    UiHarness ui{[this] {
        UiHarness::Options options;
        options.width = 640;
        options.height = 200;
        WriteFile(folder / kRegularFontFile, "not a font");
        WriteFile(folder / kBoldFontFile, "not a font");
        options.beforeBackends = [this] { fonts = LoadFonts(folder.path()); };
        return options;
    }()};

    Image Draw(ImFont* font, float size, const char* text) {
        return ui.Capture([&] {
            UiHarness::InScene([&] {
                ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(10, 10), 0xffffffff, text);
            });
        });
    }
};

// Brightness above the background's, summed over the picture: the ink of white text.
long Ink(const Image& image) {
    const UiHarness::Options defaults;
    const int background = defaults.clearColor.r + defaults.clearColor.g + defaults.clearColor.b;
    long ink = 0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        ink += std::max(0, image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2] - background);
    return ink;
}

TEST(EmbeddedFonts, BothFacesComeFromTheResourcesWithNothingLogged) {
    FontScene scene;
    ASSERT_TRUE(scene.ui.ok());
    ASSERT_NE(scene.fonts.regular, nullptr);
    ASSERT_NE(scene.fonts.bold, nullptr);
    EXPECT_STREQ(scene.fonts.regular->GetDebugName(), "resource 103");
    EXPECT_STREQ(scene.fonts.bold->GetDebugName(), "resource 104");
    EXPECT_EQ(scene.fonts.regular->LegacySize, 18.0f);
    EXPECT_EQ(scene.fonts.bold->LegacySize, 24.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault, scene.fonts.regular);

    scene.ui.Frame([&] {
        UiHarness::InScene([&] {
            EXPECT_EQ(ImGui::GetFont(), scene.fonts.regular);
            EXPECT_EQ(ImGui::GetFontSize(), 18.0f);
        });
    });
    EXPECT_EQ(scene.log->Text(), "");
}

TEST(EmbeddedFonts, TurkishLettersAreGlyphsOfTheirOwn) {
    FontScene scene;
    ASSERT_TRUE(scene.ui.ok());
    for (ImFont* font : {scene.fonts.regular, scene.fonts.bold}) {
        ASSERT_NE(font, nullptr);
        for (const TurkishLetter& t : kTurkish) {
            SCOPED_TRACE(std::string(font->GetDebugName()) + " " + t.letter);
            EXPECT_TRUE(font->IsGlyphInFont(CodePoint(t.letter)));
            const Image letter = scene.Draw(font, 40.0f, t.letter);
            const Image plain = scene.Draw(font, 40.0f, t.plain);
            const Image missing = scene.Draw(font, 40.0f, "\xEF\xBF\xBE");  // U+FFFE, never a glyph
            EXPECT_GT(Ink(letter), 0);
            EXPECT_NE(letter, plain);
            EXPECT_NE(letter, missing);
        }
    }
    const Image line = scene.Draw(scene.fonts.bold, 40.0f, "ı İ ş Ş ğ Ğ ü ö ç");
    EXPECT_TRUE(SavePng(line, BuildDir() / L"screens" / L"turkish_letters.png"));
}

TEST(EmbeddedFonts, TheBoldFaceCarriesMoreInk) {
    FontScene scene;
    ASSERT_TRUE(scene.ui.ok());
    const long regular = Ink(scene.Draw(scene.fonts.regular, 24.0f, "OYNA Ayarlar"));
    const long bold = Ink(scene.Draw(scene.fonts.bold, 24.0f, "OYNA Ayarlar"));
    EXPECT_GT(bold, regular * 5 / 4) << "regular " << regular << ", bold " << bold;
}

}  // namespace
}  // namespace launcher::test
