/*
 * Checks how settings.json becomes a GameSettings record and how SaveSettings merges a record back
 * into the text on disk, using real files in scratch folders. The value tests write a document,
 * pass it through LoadFrom or SaveOver and compare fields or JSON members. The failure tests block
 * a save with open handles, folders in the way, oversized or misshapen documents, or a file size
 * limit in a child process, then check that settings.json kept its bytes. CapturedLog must be
 * created before the save whose log lines a test counts.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game_settings.h"
#include "core/log.h"
#include "core/text.h"
#include "testkit/testkit.h"

using launcher::GameSettings;
using launcher::SettingsSaveResult;
using launcher::test::ReadFile;
using launcher::test::ScratchDir;
using launcher::test::WriteFile;
using nlohmann::json;

namespace {

// Each call overwrites settings.json, so one scratch folder can serve a whole table of documents.
// The text is written as given and may be malformed on purpose.
GameSettings LoadFrom(const ScratchDir& dir, std::string_view text) {
    WriteFile(dir / L"settings.json", text);
    return launcher::LoadSettings(dir / L"settings.json");
}

// Saves the record over a file that holds the text, and returns the file read back.
json SaveOver(const ScratchDir& dir, std::string_view text, const GameSettings& settings) {
    const auto path = dir / L"settings.json";
    WriteFile(path, text);
    launcher::SaveSettings(path, settings);
    // The save's result is dropped: after a failed save this reads the old text, and the caller's
    // comparisons run against that. Text that is not JSON makes parse throw, which fails the test.
    return json::parse(ReadFile(path));
}

// Looks at the attributes alone, so a folder of that name counts as existing too.
bool Exists(const std::filesystem::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

TEST(GameSettings, NoFileGivesDefaults) {
    ScratchDir dir("gs-none");
    // Must come before the LoadFrom calls below, which create the file.
    const GameSettings s = launcher::LoadSettings(dir / L"settings.json");
    EXPECT_EQ(s, GameSettings{});
    EXPECT_EQ(s.windowMode, 0);
    EXPECT_EQ(s.displayModeIndex, -1);
    EXPECT_EQ(s.graphicsApi, "auto");
    // Compared as float with float literals; 1.11 as a double would not equal the stored 1.11f.
    EXPECT_EQ(s.contrast, 1.11f);
    EXPECT_EQ(s.temperature, -2.0f);
    EXPECT_EQ(s.rotSensitivity, 1.0f);
    // Text that does not parse, and valid JSON whose root is not an object, load like a missing
    // file.
    EXPECT_EQ(LoadFrom(dir, "{ not json"), GameSettings{});
    EXPECT_EQ(LoadFrom(dir, "[1, 2]"), GameSettings{});
}

// One row of the load table: a document, the field to look at and the value it must have. Going
// through double lets integer, boolean and float fields share one table.
struct LoadCase {
    const char* doc;
    std::function<double(const GameSettings&)> field;
    // Compared exactly, so a value that came from a float needs a float literal: 0.3f widens to
    // about 0.3000000119, which is not the double 0.3.
    double expected;
};

// A member name cannot be passed as a function argument, so the macro builds the accessor.
// Booleans come out as 0 or 1.
#define FIELD(name) [](const GameSettings& s) { return static_cast<double>(s.name); }

TEST(GameSettings, LoadRules) {
    // A value of the wrong type counts as missing rather than being converted: mode "2" is a
    // string, so fullscreen_windowed decides and gives 1, and grass 1 is no boolean, so
    // grass_quality 0 decides and gives false. Fractions are cut off, not rounded: mode 1.9 gives
    // 1, and zoom_sensitivity 15.7 becomes 15 tenths, so 1.5. Out of range values move to the
    // nearest limit, as anisotropy 64 to 16.
    const LoadCase cases[] = {
        // Window mode: the number first, else the older flags, then at most 2.
        {R"({"viewport": {"fullscreen": true}})", FIELD(windowMode), 2},
        {R"({"viewport": {"mode": -1, "fullscreen_windowed": true}})", FIELD(windowMode), 1},
        {R"({"viewport": {"fullscreen": true, "fullscreen_windowed": true}})", FIELD(windowMode), 2},
        {R"({"viewport": {"mode": 7}})", FIELD(windowMode), 2},
        {R"({"viewport": {"mode": 1, "fullscreen": true}})", FIELD(windowMode), 1},
        {R"({"viewport": {"mode": 0, "fullscreen": true}})", FIELD(windowMode), 0},
        {R"({"viewport": {"mode": "2", "fullscreen_windowed": true}})", FIELD(windowMode), 1},
        {R"({"viewport": {"mode": 1.9}})", FIELD(windowMode), 1},
        {R"({"viewport": {"window_mode": true, "fullscreen": false}})", FIELD(windowMode), 0},
        // Grass: the older integer is only the default of the boolean.
        {R"({"graphics": {"grass_quality": 0}})", FIELD(grass), 0},
        {R"({"graphics": {"grass_quality": 0, "grass": true}})", FIELD(grass), 1},
        {R"({"graphics": {"grass_quality": 2, "grass": false}})", FIELD(grass), 0},
        {R"({"graphics": {"grass_quality": 3}})", FIELD(grass), 1},
        {R"({"graphics": {"grass_quality": 0, "grass": 1}})", FIELD(grass), 0},
        // Ranges.
        {R"({"graphics": {"msaa": 3}})", FIELD(msaa), 2},
        {R"({"graphics": {"anisotropy": 0}})", FIELD(anisotropy), 1},
        {R"({"graphics": {"anisotropy": 64}})", FIELD(anisotropy), 16},
        {R"({"graphics": {"fsr_internal_scale": 0.2}})", FIELD(fsrInternalScale), 0.5},
        {R"({"graphics": {"fsr_sharpness": 3}})", FIELD(fsrSharpness), 1.0},
        {R"({"graphics": {"fsr_sharpness": -1e300}})", FIELD(fsrSharpness), 0.0},
        {R"({"viewport": {"fps_limit": 5000}})", FIELD(fpsLimit), 1000},
        {R"({"ui": {"scale": 50}})", FIELD(uiScale), 100},
        {R"({"viewport": {"distance": 10}})", FIELD(viewDistance), 64},
        {R"({"graphics": {"object_density": 10}})", FIELD(objectDensity), 40},
        {R"({"graphics": {"character_range": 500}})", FIELD(characterRange), 200},
        {R"({"weather": {"override_minute": 75}})", FIELD(overrideMinute), 59},
        {R"({"launcher": {"download_kbps": -5}})", FIELD(downloadKbps), 0},
        {R"({"launcher": {"download_kbps": 2000000}})", FIELD(downloadKbps), 1000000},
        {R"({"launcher": {"download_kbps": 512}})", FIELD(downloadKbps), 512},
        {R"({"sound": {"music_volume": 1e300}})", FIELD(musicVolume), 0},  // out of int32: the minimum, clamped
        // As read: sizes, colours.
        {R"({"viewport": {"width": 100, "height": -5}})", FIELD(width), 100},
        {R"({"viewport": {"width": 100, "height": -5}})", FIELD(height), -5},
        {R"({"color_grading": {"contrast": 5.5}})", FIELD(contrast), 5.5},
        {R"({"color_grading": {"tint": -40}})", FIELD(tint), -40},
        // Integers read as a two-way choice.
        {R"({"effects": {"aoe_indicator_style": 5}})", FIELD(aoeIndicatorStyle), 1},
        {R"({"effects": {"aoe_indicator_style": -3}})", FIELD(aoeIndicatorStyle), 0},
        {R"({"effects": {"aoe_indicator_style": true}})", FIELD(aoeIndicatorStyle), 1},
        {R"({"weather": {"mode": 2}})", FIELD(weatherMode), 1},
        // Camera sensitivities in tenths.
        {R"({"camera": {"rot_sensitivity": 15}})", FIELD(rotSensitivity), 1.5f},
        {R"({"camera": {"zoom_sensitivity": 15.7}})", FIELD(zoomSensitivity), 1.5f},
        {R"({"camera": {"wheel_sensitivity": 3}})", FIELD(wheelSensitivity), 0.3f},
        {R"({"camera": {"wheel_sensitivity": "x"}})", FIELD(wheelSensitivity), 1.0f},
        // Booleans take only booleans.
        {R"({"viewport": {"vsync": 1}})", FIELD(vsync), 0},
        {R"({"postprocess": {"hdr": false}})", FIELD(hdr), 0},
    };
    ScratchDir dir("gs-load");
    for (const LoadCase& c : cases) {
        // The document is printed on failure, since the row has no other name.
        EXPECT_EQ(c.field(LoadFrom(dir, c.doc)), c.expected) << c.doc;
    }
}

TEST(GameSettings, LoadStrings) {
    ScratchDir dir("gs-strings");
    // The lower-case name is turned into "auto" while "VK" on the next line is kept, so the
    // comparison is case-sensitive.
    EXPECT_EQ(LoadFrom(dir, R"({"graphics": {"api": "vk"}})").graphicsApi, "auto");
    EXPECT_EQ(LoadFrom(dir, R"({"graphics": {"api": "VK"}})").graphicsApi, "VK");
    EXPECT_EQ(LoadFrom(dir, R"({"graphics": {"api": "dx12"}})").graphicsApi, "dx12");
    EXPECT_EQ(LoadFrom(dir, R"({"graphics": {"api": 12}})").graphicsApi, "auto");
    const GameSettings s = LoadFrom(dir, R"({"graphics": {"gpu_luid": "000000000000d1f2", "gpu_name": "Kart \u011f"}})");
    EXPECT_EQ(s.gpuLuid, "000000000000d1f2");
    EXPECT_EQ(s.gpuName, "Kart \xC4\x9F");
    // A section that is not an object is passed over on load, and its fields keep their defaults.
    EXPECT_EQ(LoadFrom(dir, R"({"graphics": 5})").gpuLuid, "");
}

TEST(GameSettings, SaveKeepsUnknownKeysAtEveryLevel) {
    ScratchDir dir("gs-unknown");
    // A default record is saved, so the launcher's keys in the result hold defaults and everything
    // else must have come from this text.
    const json saved = SaveOver(dir, R"({"client": {"build": 7, "servers": ["a", "b"]}, "top": null,
        "graphics": {"grass_quality": 0, "texture_pack": {"name": "hd", "size": 2.5}}, "sound": {"voice": 30}})",
                                GameSettings{});
    EXPECT_EQ(saved["client"], json::parse(R"({"build": 7, "servers": ["a", "b"]})"));
    EXPECT_TRUE(saved.contains("top") && saved["top"].is_null());
    EXPECT_EQ(saved["graphics"]["texture_pack"], json::parse(R"({"name": "hd", "size": 2.5})"));
    EXPECT_EQ(saved["graphics"]["grass_quality"], 0);  // never written, kept
    // The record decides, not the older integer beside it. At the next load this boolean wins over
    // grass_quality 0, as the LoadRules rows require.
    EXPECT_EQ(saved["graphics"]["grass"], true);
    EXPECT_EQ(saved["sound"]["voice"], 30);
    EXPECT_EQ(saved["sound"]["music_volume"], 70);
}

TEST(GameSettings, SaveWritesSizeOnlyWhenBothAreSet) {
    ScratchDir dir("gs-size");
    const char* existing = R"({"viewport": {"width": 1600, "height": 900}})";
    GameSettings s;
    // Width and height are 0 in a default record, which means no size to write, so the 1600 x 900
    // in the file must survive.
    json saved = SaveOver(dir, existing, s);
    EXPECT_EQ(saved["viewport"]["width"], 1600);
    EXPECT_EQ(saved["viewport"]["height"], 900);
    // Writing each side on its own would leave 1920 x 900 here, a size nobody picked.
    s.width = 1920;  // height still 0
    saved = SaveOver(dir, existing, s);
    EXPECT_EQ(saved["viewport"]["width"], 1600);
    EXPECT_EQ(saved["viewport"]["height"], 900);
    s.height = 1080;
    saved = SaveOver(dir, existing, s);
    EXPECT_EQ(saved["viewport"]["width"], 1920);
    EXPECT_EQ(saved["viewport"]["height"], 1080);
    // With no size in the record or in the file, the keys are not created, not even as 0.
    saved = SaveOver(dir, "{}", GameSettings{});
    EXPECT_FALSE(saved["viewport"].contains("width"));
    EXPECT_FALSE(saved["viewport"].contains("height"));
}

TEST(GameSettings, SaveWritesWindowModeFlagsForOlderReaders) {
    ScratchDir dir("gs-mode");
    for (std::int32_t mode = 0; mode <= 2; ++mode) {
        GameSettings s;
        s.windowMode = mode;
        // The document starts with fullscreen set, so modes 0 and 1 also prove that an outdated
        // flag is switched off and not just left alone.
        const json viewport = SaveOver(dir, R"({"viewport": {"fullscreen": true}})", s)["viewport"];
        EXPECT_EQ(viewport["mode"], mode);
        // The older flags are rewritten on every save and at most one is true: window_mode for 0,
        // fullscreen_windowed for 1, fullscreen for 2.
        EXPECT_EQ(viewport["window_mode"], mode == 0);
        EXPECT_EQ(viewport["fullscreen_windowed"], mode == 1);
        EXPECT_EQ(viewport["fullscreen"], mode == 2);
    }
}

TEST(GameSettings, SensitivitiesAreStoredAsTheTenthTheirSlidersShow) {
    ScratchDir dir("gs-tenths");
    // A slider prints one decimal ("%.1f", which rounds an exact tie to the even digit).
    struct Case {
        float value;
        int stored;
    };
    // The quarters are exact in binary and so are real ties: 1.25 shows 1.2 and stores 12, while
    // 0.75 shows 0.8 and stores 8. 1.95f is no tie, as the nearest float lies slightly above 1.95,
    // so it shows 2.0 and stores 20.
    const Case cases[] = {{1.99f, 20}, {1.96f, 20}, {1.95f, 20}, {1.94f, 19}, {0.1f, 1}, {3.0f, 30},
                          {0.7f, 7},   {1.25f, 12}, {0.75f, 8},  {2.25f, 22}, {2.75f, 28}};
    for (const Case& c : cases) {
        GameSettings s;
        s.rotSensitivity = c.value;
        s.zoomSensitivity = c.value;
        s.wheelSensitivity = c.value;
        const json saved = SaveOver(dir, "{}", s);
        char shown[16];
        // Formats the value the way the slider does, so that the table's numbers are checked
        // against the printed text and not only against the save.
        std::snprintf(shown, sizeof shown, "%.1f", static_cast<double>(c.value));
        EXPECT_EQ(saved["camera"]["rot_sensitivity"], c.stored) << c.value << " shows " << shown;
        EXPECT_EQ(saved["camera"]["zoom_sensitivity"], c.stored) << c.value;
        EXPECT_EQ(saved["camera"]["wheel_sensitivity"], c.stored) << c.value;
        // Parses the printed text back into tenths, as "1.2" to 12; lround removes the small
        // binary error of the multiplication.
        EXPECT_EQ(std::lround(std::atof(shown) * 10.0), c.stored) << c.value << " shows " << shown;
    }
    // Every stored tenth the sliders reach reads back and saves unchanged.
    for (int tenths = 1; tenths <= 30; ++tenths) {
        const std::string text = R"({"camera": {"rot_sensitivity": )" + std::to_string(tenths) + "}}";
        // The round trip needs rounding on save: 7 loads as 0.7f, which is slightly below 0.7, and
        // cutting off its tenfold in double would store 6.
        const GameSettings loaded = LoadFrom(dir, text);
        EXPECT_EQ(SaveOver(dir, text, loaded)["camera"]["rot_sensitivity"], tenths);
    }
}

TEST(GameSettings, SaveWritesTypesTenthsAndCorrectedValues) {
    ScratchDir dir("gs-types");
    // The load has already corrected the record: "vk" became "auto" and msaa 9 became 2. The text
    // on disk still holds the old values until the save below replaces them.
    GameSettings s = LoadFrom(dir, R"({"camera": {"rot_sensitivity": 15}, "graphics": {"api": "vk", "msaa": 9}})");
    s.zoomSensitivity = 1.25f;
    s.wheelSensitivity = 0.7f;  // 7 in float arithmetic (6.99999988 in double)
    s.aoeIndicatorStyle = 1;
    // Passes the file's own current text, so this is a save over the document that was just
    // loaded.
    const json saved = SaveOver(dir, ReadFile(dir / L"settings.json"), s);
    EXPECT_EQ(saved["camera"]["rot_sensitivity"], 15);
    EXPECT_EQ(saved["camera"]["zoom_sensitivity"], 12);
    EXPECT_EQ(saved["camera"]["wheel_sensitivity"], 7);
    // The type needs its own check, because the JSON library treats 7 and 7.0 as equal and the
    // comparison above would accept either.
    EXPECT_TRUE(saved["camera"]["wheel_sensitivity"].is_number_integer());
    EXPECT_EQ(saved["graphics"]["api"], "auto");
    EXPECT_EQ(saved["graphics"]["msaa"], 2);
    EXPECT_TRUE(saved["effects"]["aoe_indicator_style"].is_number_integer());
    EXPECT_TRUE(saved["weather"]["mode"].is_number_integer());
    EXPECT_TRUE(saved["color_grading"]["contrast"].is_number_float());
    EXPECT_FALSE(saved.contains("displayModeIndex"));
    const std::string text = ReadFile(dir / L"settings.json");
    // The float is widened to double and printed with the digits that identify that double, so
    // 1.11f does not appear as 1.11. Rounding before the save would change this text.
    EXPECT_NE(text.find("\"contrast\": 1.1100000143051147"), std::string::npos);
    // The trailing .0 keeps a whole number a float in the file.
    EXPECT_NE(text.find("\"temperature\": -2.0"), std::string::npos);
    EXPECT_NE(text.find("\"fsr_sharpness\": 0.4000000059604645"), std::string::npos);
}

TEST(GameSettings, SaveThenLoadGivesTheRecord) {
    ScratchDir dir("gs-round");
    // The values chosen lie inside the load's limits, some right on them, such as downloadKbps at
    // 1000000; a value beyond a limit would be clamped and not come back. 2.5f is stored as 25 and
    // returns exactly.
    GameSettings s;
    s.gpuLuid = "0000000100000a2b";
    s.gpuName = "Kart \xC3\xA7 #2";
    s.graphicsApi = "dx12";
    s.windowMode = 2;
    s.width = 2560;
    s.height = 1440;
    s.fsr = 5;
    s.fsrInternalScale = 0.6f;
    s.grass = false;
    s.rotSensitivity = 2.5f;
    s.overrideHour = 23;
    s.downloadKbps = 1000000;
    launcher::SaveSettings(dir / L"settings.json", s);
    // Comparing whole records finds a field that is written but not read back, though just for
    // fields set to something other than their default above. A new setting needs such a value
    // here to be covered.
    EXPECT_EQ(launcher::LoadSettings(dir / L"settings.json"), s);
}

TEST(GameSettings, InvalidFileIsReplacedByTheLaunchersKeys) {
    ScratchDir dir("gs-invalid");
    // Nothing can be merged from text that does not parse, so even the "client" key is gone from
    // the new file.
    const json saved = SaveOver(dir, "{\"client\": 1, oops", GameSettings{});
    std::vector<std::string> top;
    for (const auto& item : saved.items()) top.push_back(item.key());
    // The list is alphabetical because the library's default object type keeps its keys sorted.
    EXPECT_EQ(top, (std::vector<std::string>{"camera", "color_grading", "effects", "graphics", "launcher", "postprocess",
                                             "sound", "ui", "viewport", "weather"}));
}

namespace {

// The log lines written while it is alive.
class CapturedLog {
public:
    // The log is opened and closed through free functions, not through an object, so two of these
    // should not be alive at once. dir_ is a member and therefore exists before the log is opened
    // in it.
    CapturedLog() : dir_("gs-log") { launcher::log::Open(dir_ / L"launcher.log"); }
    // Runs before dir_ is destroyed, so the log file is no longer open when its folder object goes
    // away.
    ~CapturedLog() { launcher::log::Close(); }
    // Lines so far that contain the text.
    int Count(std::string_view text) const {
        // Reads the file anew on each call and counts occurrences, so a line that holds the text
        // twice counts as two. Moving on by one character also finds overlapping matches.
        const std::string log = ReadFile(dir_ / L"launcher.log");
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

private:
    ScratchDir dir_;
};

// DeeplyNested(2) gives {"a":{"a":1}}. The result is well-formed JSON at every depth, so a refusal
// can only be about the nesting.
std::string DeeplyNested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    text.append(static_cast<std::size_t>(levels), '}');
    return text;
}

}  // namespace

TEST(GameSettings, AFileThatDoesNotParseIsKeptAsBakBeforeTheFirstSave) {
    // The array is valid JSON but no object, and the 50000 levels are well-formed but too deep;
    // both are handled like broken text, and the deep one must not exhaust the stack.
    const std::string cases[] = {
        "{\"client\": {\"keys\": [1, 2]}, oops",
        "{\"client\": 1, \"graphics\": {\"msaa\": 2,},}",  // trailing commas
        "[\"client\", 1]",
        "// written by hand\r\n{\"client\": 1}",
        DeeplyNested(50000),
    };
    for (const std::string& text : cases) {
        // The nested case is 300001 characters long, so the trace shows just its beginning.
        SCOPED_TRACE(text.substr(0, 60));
        ScratchDir dir("gs-bak");
        const auto path = dir / L"settings.json";
        const auto backup = dir / L"settings.json.bak";
        // A backup that is already there must be replaced, not make the save fail or keep the
        // newer text from being stored.
        WriteFile(backup, "an older copy");
        WriteFile(path, text);
        // Opened before the first save and kept through the second, so the last count below covers
        // both.
        CapturedLog log;
        GameSettings s;
        s.musicVolume = 21;
        EXPECT_EQ(launcher::SaveSettings(path, s), SettingsSaveResult::Saved);
        EXPECT_EQ(ReadFile(backup), text) << "the player's file, byte for byte";
        EXPECT_EQ(json::parse(ReadFile(path))["sound"]["music_volume"], 21) << "the save went on";
        EXPECT_EQ(log.Count("WARN  settings file "), 1);
        EXPECT_EQ(log.Count("settings.json.bak"), 1);

        s.musicVolume = 22;
        // The file is now a valid object, so no new backup may be made. One more copy would put
        // the launcher's own text over the only copy of the player's.
        launcher::SaveSettings(path, s);  // now over a file of its own
        EXPECT_EQ(ReadFile(backup), text);
        EXPECT_EQ(json::parse(ReadFile(path))["sound"]["music_volume"], 22);
        EXPECT_EQ(log.Count("WARN "), 1) << "one warning";
    }
}

TEST(GameSettings, MissingEmptyAndReadableFilesAreNotKept) {
    // The cast gives the null entry the same type as the string literals; a bare nullptr would
    // leave the list without one common type. Missing, empty and blank files hold nothing to keep,
    // and the last one is merged, so none needs a backup.
    for (const char* text : {static_cast<const char*>(nullptr), "", "\r\n", "{\"client\": 1}"}) {
        SCOPED_TRACE(text == nullptr ? "no file" : text);
        ScratchDir dir("gs-nobak");
        const auto path = dir / L"settings.json";
        if (text != nullptr) WriteFile(path, text);
        CapturedLog log;
        launcher::SaveSettings(path, GameSettings{});
        EXPECT_TRUE(Exists(path));
        EXPECT_FALSE(Exists(dir / L"settings.json.bak"));
        EXPECT_EQ(log.Count("WARN "), 0);
    }
}

TEST(GameSettings, AFileThatCannotBeReadIsNeverReplaced) {
    ScratchDir dir("gs-unreadable");
    const auto path = dir / L"settings.json";
    const std::string before = "{\"client\": 1}";
    WriteFile(path, before);
    CapturedLog log;
    // Held by a process that lets others delete and rename it but not read it: a save
    // that read nothing would replace the client's keys with the launcher's alone.
    HANDLE holder =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The holder does not share reading, so opening the file to merge it is refused. The result is
    // Unreadable and not a fresh start, because the content exists and is merely unknown.
    EXPECT_EQ(launcher::SaveSettings(path, GameSettings{}), SettingsSaveResult::Unreadable);
    // Must come before ReadFile, which the holder would refuse as well.
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(Exists(dir / L"settings.json.bak"));
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));
    EXPECT_EQ(log.Count("WARN  settings file "), 1);
}

TEST(GameSettings, SavedTextMatchesGoldenFile) {
    ScratchDir dir("gs-golden");
    const auto path = dir / L"settings.json";
    // Works on a copy in the scratch folder, so the sample in the source tree is never written.
    WriteFile(path, ReadFile(launcher::test::SourceDir() / L"tests" / L"core" / L"data" / L"settings_before.json"));
    // Fields not set below keep what the sample gave them, so the golden text depends on the load
    // rules too.
    GameSettings s = launcher::LoadSettings(path);
    s.gpuLuid = "000000000000d1f2";
    s.gpuName = "Ekran Kart\xC4\xB1 \xC4\x9E\xC3\x9C";
    s.windowMode = 1;
    s.width = 1920;
    s.height = 1080;
    s.shadowQuality = 2;
    s.fsrSharpness = 0.5f;
    s.rotSensitivity = 1.25f;
    s.musicVolume = 35;
    s.downloadKbps = 2048;
    launcher::SaveSettings(path, s);
    const std::string golden =
        ReadFile(launcher::test::SourceDir() / L"tests" / L"core" / L"data" / L"settings_golden.json");
    const std::string text = ReadFile(path);
    // Compares every byte, including key order, indentation, line ends and number form. A
    // deliberate change to any of these needs a new golden file.
    EXPECT_EQ(text, golden);
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));
}

TEST(GameSettings, SavedTextForm) {
    ScratchDir dir("gs-form");
    launcher::SaveSettings(dir / L"settings.json", GameSettings{});
    const std::string text = ReadFile(dir / L"settings.json");
    // Stops here when nothing was written, because front() and back() are undefined on an empty
    // string.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '{');
    // The text ends with the closing brace, without a final line break.
    EXPECT_EQ(text.back(), '}');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // The i > 0 test keeps the look back inside the string if the very first character is
            // a line feed.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    // Exactly 17 characters: the brace, a line break of two, two spaces, the quoted name of eight,
    // colon, space, brace and the carriage return. "camera" comes first because keys are sorted.
    EXPECT_EQ(text.substr(0, 17), "{\r\n  \"camera\": {\r");
    // Nested members are indented by four spaces, and the default sensitivity 1.0 is stored as 10
    // tenths.
    EXPECT_NE(text.find("\r\n    \"rot_sensitivity\": 10,\r\n"), std::string::npos);
}

TEST(GameSettings, RenameRefusedFallsBackToCopy) {
    ScratchDir dir("gs-copy");
    const auto path = dir / L"settings.json";
    WriteFile(path, R"({"client": 1})");
    // The game client holding the file open without delete sharing blocks the rename only.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    GameSettings s;
    s.musicVolume = 12;
    // Replacing by rename needs delete access, which the holder does not share; it does share
    // writing, so copying the new text into the open file still works and the save counts as
    // Saved.
    EXPECT_EQ(launcher::SaveSettings(path, s), SettingsSaveResult::Saved);
    CloseHandle(holder);
    const json saved = json::parse(ReadFile(path));
    EXPECT_EQ(saved["client"], 1);
    EXPECT_EQ(saved["sound"]["music_volume"], 12);
    // A rename would have used up the temporary file, but after a copy it has to be deleted
    // separately.
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));
}

TEST(GameSettings, RenameAndCopyRefusedLeaveTheFile) {
    ScratchDir dir("gs-locked");
    const auto path = dir / L"settings.json";
    const std::string before = "{\"client\": 1}";
    WriteFile(path, before);
    // Sharing reading alone lets the save read and merge the file, but refuses both the rename and
    // the copy. That is why the result is ReplaceFailed here and not Unreadable.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(launcher::SaveSettings(path, GameSettings{}), SettingsSaveResult::ReplaceFailed);
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(path), before);
    // The new text was complete in the temporary file by then and is still removed, so a failed
    // save leaves nothing behind.
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));
}

TEST(GameSettings, TemporaryFileThatCannotBeCreatedLeavesTheFile) {
    ScratchDir dir("gs-notmp");
    const auto path = dir / L"settings.json";
    const std::string before = "{\"client\": 1}";
    WriteFile(path, before);
    std::filesystem::create_directory(dir / L"settings.json.tmp");  // in the way of the temporary file
    // The new text goes to settings.json.tmp first, so failing to create that file ends the save
    // before settings.json is touched.
    EXPECT_EQ(launcher::SaveSettings(path, GameSettings{}), SettingsSaveResult::WriteFailed);
    EXPECT_EQ(ReadFile(path), before);
}

namespace {

// Runs this test program again through the host, as a Linux process tree with a file size
// limit of `limitKiB` (0: none), to save over `settingsPath` once.
long SaveInChildProcess(const std::filesystem::path& settingsPath, int limitKiB) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // An ignored SIGXFSZ makes a write beyond the limit fail with EFBIG, as on a full disk,
    // after the part that still fits has been written.
    std::string script = "trap '' XFSZ; ";
    // Bash counts this limit in units of 1024 bytes, so 16 allows 16384 bytes for each file. The
    // child processes inherit both the limit and the ignored signal.
    if (limitKiB > 0) script += "ulimit -f " + std::to_string(limitKiB) + "; ";
    // The arguments after the script arrive as $0, $1 and $2: the wine-run script, this program
    // and the settings path. Quoting them there keeps paths with spaces whole. The path travels in
    // an environment variable because a test body receives no command line.
    script += "export LAUNCHER_TEST_SAVE_INTO=\"$2\"; exec \"$0\" \"$1\" --gtest_also_run_disabled_tests "
              "--gtest_filter=GameSettingsChild.DISABLED_SaveOnce";
    const std::string wineRun = launcher::test::UnixPath(launcher::test::BuildDir() / L"wine-run");
    const auto run = launcher::test::RunHost(
        {"/bin/bash", "-c", script, wineRun, launcher::test::UnixPath(self), launcher::PathToUtf8Lossy(settingsPath)});
    // A filter that matches no test also exits with 0, so the output must show that one test
    // really ran. That test passing does not mean the save succeeded.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
    return run.code;
}

}  // namespace

// The DISABLED_ prefix keeps this out of an ordinary run, where the variable is not set.
// SaveInChildProcess enables it with a flag and selects it by its full name, so renaming it means
// changing the filter too.
TEST(GameSettingsChild, DISABLED_SaveOnce) {
    const char* target = std::getenv("LAUNCHER_TEST_SAVE_INTO");
    ASSERT_NE(target, nullptr);
    GameSettings s;
    s.musicVolume = 1;
    // The result is not checked here, because the same body serves the save that must fail and the
    // one that must succeed; the parent judges by the files.
    launcher::SaveSettings(launcher::PathFromUtf8(target), s);
}

TEST(GameSettings, WriteFailureMidWriteLeavesTheFileAndNoTemporary) {
    ScratchDir dir("gs-midwrite");
    const auto path = dir / L"settings.json";
    // A large member the launcher does not know makes the new text far longer than the limit.
    const std::string before = "{\r\n  \"client\": {\"notes\": \"" + std::string(100000, 'n') + "\"},\r\n  \"x\": 1\r\n}";
    WriteFile(path, before);
    // 0 means that the child came through the failed write and ended normally. The merged text has
    // over 100000 bytes, so the write breaks off after 16384.
    EXPECT_EQ(SaveInChildProcess(path, 16), 0);
    EXPECT_EQ(ReadFile(path), before);
    // The part that did fit went into the temporary file, which must be deleted, not left half
    // written.
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));

    // The same save without the limit goes through, so the limit alone stopped it.
    EXPECT_EQ(SaveInChildProcess(path, 0), 0);
    const json saved = json::parse(ReadFile(path));
    EXPECT_EQ(saved["sound"]["music_volume"], 1);
    // The large member came through the merge in full, in a text that the limit would have cut.
    EXPECT_EQ(saved["client"]["notes"].get<std::string>().size(), 100000u);
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));
}

TEST(GameSettings, BlockedKeyLeavesTheFile) {
    // A number, an array, a string and a boolean each stand where the launcher needs an object.
    // The last text has a word after its closing brace and is still expected to report the blocked
    // key, not to be replaced like other unparsable text.
    const char* files[] = {
        R"({"graphics": 5, "client": {"a": 1}})",
        R"({"sound": [1], "graphics": {"msaa": 1}})",
        R"({"viewport": "fullscreen"})",
        R"({"camera": true})",
        "{\r\n  \"weather\": 2.5\r\n} trailing",
    };
    ScratchDir dir("gs-blocked");
    const auto path = dir / L"settings.json";
    for (const char* before : files) {
        WriteFile(path, before);
        GameSettings s;
        s.musicVolume = 1;
        // Saving would mean throwing away the value in the way, so the whole save is refused,
        // including sections that are not blocked.
        EXPECT_EQ(launcher::SaveSettings(path, s), SettingsSaveResult::BlockedKey) << before;
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_FALSE(Exists(dir / L"settings.json.tmp")) << before;
    }
}

// A runaway writer's file far above anything real: never read whole, never written over.
TEST(GameSettings, AFileAboveTheBoundIsNeitherLoadedNorSavedOver) {
    ScratchDir dir("gs-large");
    const auto path = dir / L"settings.json";
    // The document is valid and holds a volume of 55, so the defaults expected below can only come
    // from its size: 2 MiB against a bound of 1048576 bytes.
    std::string big = "{\"sound\": {\"music_volume\": 55}, \"history\": [";
    while (big.size() < 2 * 1024 * 1024) big += "1234567,";
    big += "0]}";
    WriteFile(path, big);
    EXPECT_EQ(launcher::LoadSettings(path), GameSettings{});
    // Created after the load, so the count below covers the save alone.
    CapturedLog log;
    launcher::SaveSettings(path, GameSettings{});
    // A plain comparison, so that a failure does not print two texts of 2 MiB.
    EXPECT_TRUE(ReadFile(path) == big);
    EXPECT_FALSE(Exists(dir / L"settings.json.bak"));
    EXPECT_FALSE(Exists(dir / L"settings.json.tmp"));
    EXPECT_EQ(log.Count("is larger than 1048576 bytes and was not read; not saved"), 1);
}

// Whatever stops a save, the log says why and the file stays as it was.
TEST(GameSettings, EveryFailedSaveIsLogged) {
    // Each row sets up its obstacle at the given path and names the words the log must contain.
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        const char* logged;
    } cases[] = {
        {"a key the setters cannot reach",
         [](const std::filesystem::path& p) { WriteFile(p, R"({"graphics": 5, "client": {"a": 1}})"); },
         "holds a value under \"graphics\" that is not an object"},
        {"a folder named settings.json", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "is a folder; not saved"},
        {"no room for the new text",
         [](const std::filesystem::path& p) {
             // The file itself is fine, so the folder in the way of the temporary file is the sole
             // obstacle.
             WriteFile(p, "{}");
             std::filesystem::path tmp = p;
             // Appends to the file name without a separator, giving settings.json.tmp beside the
             // file.
             tmp += L".tmp";
             std::filesystem::create_directory(tmp);
         },
         "could not be written in full; not saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("gs-logged");
        const auto path = dir / L"settings.json";
        c.prepare(path);
        // A folder has no bytes to compare, so that row checks the log alone.
        const bool folder = std::filesystem::is_directory(path);
        const std::string before = folder ? std::string() : ReadFile(path);
        CapturedLog log;
        launcher::SaveSettings(path, GameSettings{});
        EXPECT_EQ(log.Count(c.logged), 1);
        // The line with the reason must also be the single warning, so one failed save is not
        // reported twice.
        EXPECT_EQ(log.Count("WARN  settings file "), 1);
        if (!folder) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }
}

TEST(GameSettings, BlockingMemberNamesWhatStandsInTheWay) {
    const struct {
        const char* doc;
        const char* member;
    } cases[] = {
        {"{}", ""},
        {R"({"graphics": null, "sound": {}})", ""},
        {R"({"graphics": {"msaa": [1, 2]}})", ""},  // a target is replaced, whatever it held
        {R"({"graphics": 5})", "graphics"},
        {R"({"client": 5, "weather": "sunny"})", "weather"},
        {R"({"launcher": []})", "launcher"},
        {R"({"viewport": {"mode": 1}, "camera": false})", "camera"},
        {R"({"ui": 1.5})", "ui"},
    };
    // An empty name means that nothing is in the way. Missing and null sections count as free,
    // while an empty array still blocks. A number under "client" does not matter, since the
    // launcher writes nothing there.
    for (const auto& c : cases) EXPECT_EQ(launcher::BlockingMember(json::parse(c.doc)), c.member) << c.doc;
}
