/*
 * Checks the text that describes the displays, first the formatter alone on hand-made facts, then
 * the whole path through SDL before and after its video subsystem starts.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <regex>

#include <SDL3/SDL.h>

#include "support/displays.h"

using launcher::DisplayFacts;

TEST(Displays, LinesPerDisplay) {
    EXPECT_EQ(launcher::FormatDisplays(nullptr), "  unavailable\n");
    const std::vector<DisplayFacts> none;
    EXPECT_EQ(launcher::FormatDisplays(&none), "");
    // 59.94 Hz is rounded to 60 and the factor 1.25 becomes 125%. The third display has zeros for
    // size, rate and scale, so it gets its heading line only.
    const std::vector<DisplayFacts> displays = {
        {"DELL U2720Q", false, true, 3840, 2160, 59.94f, 1.25f, -3840, 0},
        {"?", true, true, 1920, 1080, 144.0f, 1.0f, 0, 0},
        {"Projector", false, false, 0, 0, 0.0f, 0.0f, 0, 0},
    };
    EXPECT_EQ(launcher::FormatDisplays(&displays),
              "  #0 DELL U2720Q\n"
              "    3840x2160 @ 60Hz, scale 125%, at (-3840, 0)\n"
              "  #1 ? (primary)\n"
              "    1920x1080 @ 144Hz, scale 100%, at (0, 0)\n"
              "  #2 Projector\n");
}

TEST(Displays, FromTheWindowLibrary) {
    EXPECT_EQ(launcher::DescribeDisplays(), "  unavailable\n");  // no video subsystem yet
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // The text is taken while the video subsystem is still up; after SDL_Quit there would be no
    // displays to ask about.
    const std::string text = launcher::DescribeDisplays();
    SDL_Quit();
    std::cout << text;
    // The test display is one 1600x900 screen.
    const std::regex shape(R"(  #0 .+ \(primary\)\n    1600x900 @ \d+Hz, scale 100%, at \(0, 0\)\n)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}
