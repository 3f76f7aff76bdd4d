// Built with a resource table in which resource 101 holds text and 102 and 105 are missing
// (texture_fallback_test.rc): the launcher's images then come from its skin folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "screen/launcher_textures.h"
#include "testkit/log_capture.h"
#include "testkit/render.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;

namespace {

std::filesystem::path Data(const char* name) { return SourceDir() / L"tests" / L"screen" / L"data" / name; }
std::filesystem::path Resource(const char* name) { return SourceDir() / L"resources" / name; }

TEST(TextureFallback, TheTableOfThisTestProgram) {
    const void* data = nullptr;
    std::size_t size = 0;
    EXPECT_TRUE(LoadResourceBytes(kBackgroundImageResource, data, size));
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), ReadFile(Data("not_an_image.txt")));
    EXPECT_FALSE(LoadResourceBytes(kLogoImageResource, data, size));
    EXPECT_FALSE(LoadResourceBytes(kBackgroundVideoResource, data, size));
}

class TextureFallbackFiles : public RendererTest {};

TEST_F(TextureFallbackFiles, SkinFilesStandInForBrokenOrMissingResources) {
    struct Case {
        const char* what;
        const char* background;  // file put in the skin folder as background.png, or null
        const char* logo;        // the same for logo.png
        int backgroundWidth, logoWidth;
        std::vector<std::string> warned;  // names of skin files with a decode warning
    };
    const std::filesystem::path notAnImage = Data("not_an_image.txt");
    const Case cases[] = {
        {"both files", "background.png", "logo.png", 1300, 180, {}},
        {"no files: both stay empty, silently", nullptr, nullptr, 0, 0, {}},
        {"only a logo", nullptr, "logo.png", 0, 180, {}},
        {"a logo file holding text", "background.png", "text", 1300, 0, {"logo.png"}},
        {"both files holding text", "text", "text", 0, 0, {"background.png", "logo.png"}},
    };
    TestRenderer& renderer = this->renderer();
    for (const Case& c : cases) {
        ScratchDir skin("skin");
        const auto put = [&](const char* source, const wchar_t* name) {
            if (source == nullptr) return;
            const std::filesystem::path from =
                std::string(source) == "text" ? notAnImage : Resource(source);
            std::filesystem::copy_file(from, skin / name);
        };
        put(c.background, L"background.png");
        put(c.logo, L"logo.png");

        LogCapture log;
        {
            LauncherTextures textures;
            textures.Load(renderer, skin.path());
            EXPECT_EQ(textures.background.width, c.backgroundWidth) << c.what;
            EXPECT_EQ(textures.background.handle != nullptr, c.backgroundWidth > 0) << c.what;
            EXPECT_EQ(textures.logo.width, c.logoWidth) << c.what;
            EXPECT_EQ(textures.logo.handle != nullptr, c.logoWidth > 0) << c.what;
            // Without resource 105 there is no video, and nothing says so.
            EXPECT_EQ(textures.video.reader, nullptr) << c.what;
            EXPECT_EQ(textures.video.texture, nullptr) << c.what;
            EXPECT_FALSE(textures.video.hasFrame) << c.what;
            EXPECT_FALSE(textures.video.mfStarted) << c.what;
        }
        // The broken resource 101 never shows in the log; only skin files that exist and do
        // not decode do.
        std::vector<std::string> expected;
        for (const std::string& name : c.warned)
            expected.push_back("WARN  texture decode failed: " + PathForLog(skin / name));
        EXPECT_EQ(log.Messages(), expected) << c.what;
    }
}

}  // namespace
