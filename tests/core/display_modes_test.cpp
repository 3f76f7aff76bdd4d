/*
 * Checks how reported screen sizes become the list of display modes. The first test feeds fixed
 * sizes through AddDisplayMode, then FinishDisplayModes, and compares the labels; the second looks
 * at a single added entry before any finishing. The third queries the real display, so it asserts
 * only rules that do not depend on the machine's own sizes.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "core/display_modes.h"

using launcher::DisplayMode;

namespace {

std::vector<std::string> Labels(const std::vector<DisplayMode>& modes) {
    std::vector<std::string> labels;
    for (const DisplayMode& m : modes) labels.push_back(m.label);
    return labels;
}

}  // namespace

// One table row: the sizes in the order they are reported, and the labels in the order the
// finished list must have.
struct ModesCase {
    const char* title;
    std::vector<std::pair<std::int32_t, std::int32_t>> reported;
    std::vector<std::string> expected;
};

TEST(DisplayModes, ListingRules) {
    // Expected when no reported size reaches 800 x 600, whether nothing was reported or everything
    // was too small.
    const std::vector<std::string> fallback = {"1024 x 768",  "1280 x 720",  "1366 x 768", "1600 x 900",
                                               "1920 x 1080", "2560 x 1440", "3840 x 2160"};
    // The "too small" row probes the limit from both sides: 799 x 600 and 800 x 599 each miss it
    // by one pixel, while 800 x 600 is kept.
    const ModesCase cases[] = {
        {"repeated sizes", {{1920, 1080}, {1920, 1080}, {1920, 1080}}, {"1920 x 1080"}},
        {"sorted by width then height", {{1280, 1024}, {1920, 1080}, {1280, 720}, {800, 600}},
         {"800 x 600", "1280 x 720", "1280 x 1024", "1920 x 1080"}},
        {"too small", {{799, 600}, {800, 599}, {800, 600}}, {"800 x 600"}},
        {"only 640 x 480", {{640, 480}}, fallback},
        {"nothing reported", {}, fallback},
        {"640 x 480 and 800 x 600", {{640, 480}, {800, 600}}, {"800 x 600"}},
        {"label", {{2560, 1440}}, {"2560 x 1440"}},
    };
    for (const ModesCase& c : cases) {
        std::vector<DisplayMode> modes;
        for (const auto& [w, h] : c.reported) launcher::AddDisplayMode(modes, w, h);
        launcher::FinishDisplayModes(modes);
        EXPECT_EQ(Labels(modes), c.expected) << c.title;
    }
}

TEST(DisplayModes, EntriesCarryTheirSize) {
    std::vector<DisplayMode> modes;
    launcher::AddDisplayMode(modes, 2560, 1440);
    // An ASSERT, because the lines below would read modes[0] from an empty vector.
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].width, 2560);
    EXPECT_EQ(modes[0].height, 1440);
    EXPECT_EQ(modes[0].label, "2560 x 1440");
}

TEST(DisplayModes, ListsWhatTheDisplayReports) {
    const std::vector<DisplayMode> modes = launcher::ListDisplayModes();
    ASSERT_FALSE(modes.empty());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const DisplayMode& m = modes[i];
        std::cout << "mode " << m.label << "\n";
        EXPECT_GE(m.width, 800);
        EXPECT_GE(m.height, 600);
        EXPECT_EQ(m.label, std::to_string(m.width) + " x " + std::to_string(m.height));
        if (i > 0) {
            const DisplayMode& p = modes[i - 1];
            // Strict order also rules out duplicates: 1280 x 720 may stand before 1280 x 1024, but
            // not before another 1280 x 720.
            EXPECT_TRUE(p.width < m.width || (p.width == m.width && p.height < m.height)) << p.label << " before " << m.label;
        }
    }
}
