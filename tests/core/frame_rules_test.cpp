/*
 * Checks the decisions behind the launcher's screen as plain functions, from values in to value
 * out, mostly through tables whose title is printed when a row fails. The rows also fix the order
 * in which conditions win over one another, so changing a rule's precedence should show up as a
 * named case. Display modes and adapters are chosen by index into a list, and the tests pin what
 * that index is when nothing fits or the list is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_rules.h"

using namespace launcher;

namespace {

// Builds the label from the size, so the tables need to give just width and height.
std::vector<DisplayMode> Modes(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizes) {
    std::vector<DisplayMode> modes;
    for (const auto& [w, h] : sizes) modes.push_back({w, h, std::to_string(w) + " x " + std::to_string(h)});
    return modes;
}

}  // namespace

// The answer is an index into the list, or -1 for an empty one. A width or height of zero or less
// means no usable wish and takes the last mode, even if the other value is fine.
TEST(FrameRules, DisplayModeChoice) {
    struct Case {
        const char* title;
        std::vector<std::pair<std::int32_t, std::int32_t>> modes;
        std::int32_t width, height;
        std::int32_t expected;
    };
    // For 1366 x 768 the mode 1280 x 720 is off by 86 and 48, 1360 x 768 by 6 and 0, so index 1
    // wins. In the tie across axes both modes are off by 100, one in height and one in width, and
    // the earlier stays. In the row with the largest sizes the two differences to 800 x 600
    // already add up to 4,294,965,894, more than a signed 32-bit sum can hold.
    const Case cases[] = {
        {"nearest of two", {{1280, 720}, {1360, 768}}, 1366, 768, 1},
        {"exact match", {{1280, 720}, {1920, 1080}, {2560, 1440}}, 1920, 1080, 1},
        {"first exact match of a repeated size", {{1920, 1080}, {1920, 1080}}, 1920, 1080, 0},
        {"width 0 takes the last", {{800, 600}, {1920, 1080}, {1280, 720}}, 0, 1080, 2},
        {"height 0 takes the last", {{800, 600}, {1920, 1080}}, 1920, 0, 1},
        {"negative size takes the last", {{800, 600}, {1920, 1080}}, -5, -5, 1},
        {"tie goes to the earlier", {{1000, 700}, {1200, 700}}, 1100, 700, 0},
        {"tie across axes goes to the earlier", {{1100, 800}, {1200, 700}}, 1100, 700, 0},
        {"only one mode", {{1024, 768}}, 3840, 2160, 0},
        {"far beyond 32 bits", {{800, 600}, {3840, 2160}}, 2147483647, 2147483647, 1},
        {"empty list", {}, 1920, 1080, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDisplayMode(Modes(c.modes), c.width, c.height), c.expected) << c.title;
}

// The chosen mode's size replaces the wished one, so that index and size in the settings agree:
// 1366 x 768 turns into 1360 x 768.
TEST(FrameRules, DisplayModeChoiceTakesOverTheModesSize) {
    GameSettings settings;
    settings.width = 1366;
    settings.height = 768;
    ApplyDisplayModeChoice(settings, Modes({{1280, 720}, {1360, 768}}));
    EXPECT_EQ(settings.displayModeIndex, 1);
    EXPECT_EQ(settings.width, 1360);
    EXPECT_EQ(settings.height, 768);

    // With no modes the choice itself is -1, which must not reach the settings; index and size
    // both stay as they were.
    GameSettings untouched;
    untouched.width = 1366;
    untouched.height = 768;
    untouched.displayModeIndex = 4;
    ApplyDisplayModeChoice(untouched, {});
    EXPECT_EQ(untouched.displayModeIndex, 4) << "an empty list keeps the loaded index";
    EXPECT_EQ(untouched.width, 1366);
    EXPECT_EQ(untouched.height, 768);
}

// Index 0 stands for the automatic choice and is also the answer when no adapter matches, so a
// setting that names an absent card falls back to automatic. The answer is 0 for an empty list
// too, so it does not prove that an entry 0 exists.
TEST(FrameRules, AdapterChoice) {
    struct Case {
        const char* title;
        std::vector<std::string> luids;
        const char* gpuLuid;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"known LUID", {"", "00000000000011aa", "00000000000022bb"}, "00000000000022bb", 2},
        {"unknown LUID", {"", "00000000000011aa", "00000000000022bb"}, "00000000000033cc", 0},
        {"empty LUID", {"", "00000000000011aa"}, "", 0},
        {"automatic entry only", {""}, "00000000000011aa", 0},
        {"no entries", {}, "00000000000011aa", 0},
        {"byte for byte", {"", "00000000000011AA"}, "00000000000011aa", 0},
        {"first of two equal", {"", "00000000000011aa", "00000000000011aa"}, "00000000000011aa", 1},
        {"entry 0 never matches", {"00000000000011aa", "00000000000022bb"}, "00000000000011aa", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseGpu(c.luids, c.gpuLuid), c.expected) << c.title;
}

// The lists are one longer than the adapters: adapter i sits at i + 1, behind the automatic entry.
// That entry supports Direct3D 12 as soon as one adapter does, so {false, true} gives {1, 0, 1},
// and with no adapter it is 0.
TEST(FrameRules, AdapterListsStartWithTheAutomaticChoice) {
    struct Case {
        const char* title;
        std::vector<bool> supportsD3D12;  // of the listed adapters, in order
        std::vector<std::uint8_t> expected;  // entry 0 first
    };
    const Case cases[] = {
        {"no adapter", {}, {0}},
        {"one with Direct3D 12", {true}, {1, 1}},
        {"one without", {false}, {0, 0}},
        {"only the second has it", {false, true}, {1, 0, 1}},
        {"only the first has it", {true, false}, {1, 1, 0}},
        {"none of three", {false, false, false}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<GpuInfo> gpus;
        // Name and LUID carry the adapter's index, so entries that were swapped or shifted would
        // show in the comparisons below.
        for (std::size_t i = 0; i < c.supportsD3D12.size(); ++i)
            gpus.push_back({"Card " + std::to_string(i), "000000000000000" + std::to_string(i), 0x10de, c.supportsD3D12[i]});
        const AdapterChoices choices = ListAdapterChoices(gpus);
        EXPECT_EQ(choices.supportsD3D12, c.expected) << c.title;
        // The sizes are asserted, not just expected, because the lines below index into both
        // lists.
        ASSERT_EQ(choices.names.size(), gpus.size() + 1) << c.title;
        ASSERT_EQ(choices.luids.size(), gpus.size() + 1) << c.title;
        EXPECT_EQ(choices.names[0], kAutomaticGpuName) << c.title;
        EXPECT_EQ(choices.luids[0], "") << c.title;
        for (std::size_t i = 0; i < gpus.size(); ++i) {
            EXPECT_EQ(choices.names[i + 1], gpus[i].name) << c.title;
            EXPECT_EQ(choices.luids[i + 1], gpus[i].luid) << c.title;
        }
    }
}

// While no run is in progress, a server that is being checked (0) or offline (2) hides every other
// text. Otherwise the override comes first, then the no-patch text, then the patch text.
TEST(FrameRules, StatusLine) {
    struct Case {
        const char* title;
        StatusLineInputs in;
        std::string expected;
    };
    // The inputs are no-patch, patch text, override, server state and run in progress. The last
    // one decides the offline rows: with state 2 and no override, "İndiriliyor" is shown during a
    // run, whereas "Güncel" without a run gives way to the offline text.
    const Case cases[] = {
        {"patch text when online", {false, "Dosyalar kontrol ediliyor", "", 1, true}, "Dosyalar kontrol ediliyor"},
        {"no-patch text when online", {true, "Hazır", "", 1, false}, kNoPatchStatusText},
        {"override beats the patch text", {false, "Hazır", "Oyun başlatılamadı: Game.exe", 1, false},
         "Oyun başlatılamadı: Game.exe"},
        {"override beats the no-patch text", {true, "Hazır", "Oyun başlatılamadı: Game.exe", 1, false},
         "Oyun başlatılamadı: Game.exe"},
        {"checking beats the launcher notice", {false, "Güncel", kLauncherUpdatedText, 0, false}, kServerCheckingText},
        {"checking beats the no-patch text", {true, "Hazır", "", 0, false}, kServerCheckingText},
        {"offline while idle", {false, "Güncel", "", 2, false}, kServerOfflineText},
        {"offline beats the override", {false, "Güncel", kLauncherUpdatedText, 2, false}, kServerOfflineText},
        {"offline during a run shows the stage", {false, "İndiriliyor", "", 2, true}, "İndiriliyor"},
        {"checking during a run shows the stage", {false, "Manifest alınıyor", "", 0, true}, "Manifest alınıyor"},
        {"override during an offline run", {false, "İndiriliyor", "x", 2, true}, "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeStatusLine(c.in), c.expected) << c.title;
}

// A click, an online server and no run in progress are all required before anything starts;
// no-patch does not lift the need for the server. After that, no-patch or up to date starts the
// game without asking whether it is installed. An unavailable manifest starts it only if it is
// installed, and what remains starts an update.
TEST(FrameRules, PlayDecision) {
    using enum PlayAction;
    struct Case {
        const char* title;
        PlayInputs in;  // requested, online, idle, noPatch, upToDate, manifestUnavailable, gameInstalled
        PlayAction expected;
    };
    const Case cases[] = {
        {"no click", {false, true, true, true, true, false, true}, Nothing},
        {"server offline", {true, false, true, false, true, false, true}, Nothing},
        {"run in progress", {true, true, false, false, true, false, true}, Nothing},
        {"no-patch starts the game", {true, true, true, true, false, false, false}, StartGame},
        {"up to date starts the game", {true, true, true, false, true, false, false}, StartGame},
        {"manifest unavailable, installed", {true, true, true, false, false, true, true}, StartGame},
        {"manifest unavailable, not installed", {true, true, true, false, false, true, false}, StartUpdate},
        {"failed run starts an update", {true, true, true, false, false, false, true}, StartUpdate},
        {"installed alone is not enough", {true, true, true, false, false, false, true}, StartUpdate},
        {"no-patch still needs the server", {true, false, true, true, false, false, false}, Nothing},
    };
    for (const Case& c : cases) EXPECT_EQ(DecidePlay(c.in), c.expected) << c.title;
}

// In both groups the first call passes, and each later one changes a single argument, which shows
// that every condition is needed by itself.
TEST(FrameRules, RepairAndLauncherNotice) {
    EXPECT_TRUE(ShouldStartRepair(true, true, true));
    EXPECT_FALSE(ShouldStartRepair(false, true, true));
    EXPECT_FALSE(ShouldStartRepair(true, false, true)) << "a run is in progress";
    EXPECT_FALSE(ShouldStartRepair(true, true, false)) << "--no-patch";

    // The first two arguments must be false and the last two true, so swapping neighbours in a
    // call can reverse the answer without a compile error.
    EXPECT_TRUE(ShouldPlaceLauncherNotice(false, false, true, true));
    EXPECT_FALSE(ShouldPlaceLauncherNotice(true, false, true, true)) << "--no-patch";
    EXPECT_FALSE(ShouldPlaceLauncherNotice(false, true, true, true)) << "once per run";
    EXPECT_FALSE(ShouldPlaceLauncherNotice(false, false, false, true)) << "run in progress";
    EXPECT_FALSE(ShouldPlaceLauncherNotice(false, false, true, false)) << "nothing staged";
}

// The setting is multiplied by 1024, and 0 in the result means no limit. Negative settings have to
// be caught before the conversion to unsigned, or -1 would turn into a huge limit instead of none.
TEST(FrameRules, DownloadRateLimit) {
    EXPECT_EQ(DownloadRateLimit(0), 0u) << "unlimited";
    EXPECT_EQ(DownloadRateLimit(-1), 0u);
    EXPECT_EQ(DownloadRateLimit(1), 1024u);
    // The largest setting gives 2,199,023,254,528, so the factor has to be applied in 64 bits; the
    // suffix on the expected value does the same here.
    EXPECT_EQ(DownloadRateLimit(2147483647), 2147483647ull * 1024u) << "no 32-bit overflow";
}
