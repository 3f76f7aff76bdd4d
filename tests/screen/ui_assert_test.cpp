// The UI library's failed checks reach the launcher's log, and the library goes on.
#include <gtest/gtest.h>

#include <imgui.h>

#include "screen/ui_assert.h"
#include "testkit/log_capture.h"

namespace launcher::test {
namespace {

TEST(UiAssertions, GoToTheLogAndTheLibraryGoesOn) {
    LogCapture log;
    ImGui::CreateContext();
    const int before = ui::UiAssertionCount();
    // Font data of 100 bytes or less fails the library's own check.
    static char notAFont[64] = "neither a font nor long enough";
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromMemoryTTF(notAFont, sizeof notAFont, 18.0f, &config);
    ImGui::DestroyContext();

    EXPECT_EQ(font, nullptr);
    EXPECT_GE(ui::UiAssertionCount(), before + 1);
    EXPECT_NE(log.Text().find("] ERROR ui assertion failed: font_data_size > 100"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace launcher::test
