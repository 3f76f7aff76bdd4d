/*
 * Pins down how the settings JSON is read from disk, queried and changed. The reading tests put
 * exact bytes into a scratch folder and compare the result: whatever cannot be used reads as an
 * empty object, and ReadSettingsFile adds a state that tells why. The getter and setter tests need
 * no file; they work on documents parsed in memory and address values by dotted keys such as
 * "graphics.msaa". Getters return the caller's fallback when a value is missing or of an
 * unsuitable type, while setters build missing parents and refuse a path that runs through another
 * kind of value.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "core/settings_document.h"
#include "testkit/testkit.h"

using launcher::test::ScratchDir;
using nlohmann::json;

namespace {

// Each call writes the same settings.json, so the cases of a loop can share one folder as long as
// they run one after another.
json ReadText(const ScratchDir& dir, std::string_view bytes) {
    const auto path = dir / L"settings.json";
    launcher::test::WriteFile(path, bytes);
    return launcher::ReadJsonFile(path);
}

}  // namespace

// Both texts are C strings, so a case cannot contain a zero byte. The expected text is parsed
// before the comparison, which makes spacing and key order irrelevant.
struct ReadCase {
    const char* name;
    const char* bytes;
    const char* expected;
};

TEST(SettingsDocument, ReadsOnlyAnObjectAndToleratesTextAfterIt) {
    // Reading is strict up to the closing brace and indifferent after it: {"a": 1,} is lost as a
    // whole, while {"a": 1}{"b": 2} yields the first object. A byte order mark is skipped only as
    // the very first bytes; after a space it is stray text in front of the object.
    const ReadCase cases[] = {
        {"empty file", "", "{}"},
        {"array", "[]", "{}"},
        {"number", "5", "{}"},
        {"string", "\"x\"", "{}"},
        {"null", "null", "{}"},
        {"boolean", "true", "{}"},
        {"comment before", "// note\n{\"a\": 1}", "{}"},
        {"comment inside", "{\"a\": /* note */ 1}", "{}"},
        {"trailing comma", "{\"a\": 1,}", "{}"},
        {"truncated", "{\"a\": {\"b\": 1}", "{}"},
        {"plain object", "{\"a\": {\"b\": [1, 2]}}", "{\"a\": {\"b\": [1, 2]}}"},
        {"byte order mark", "\xEF\xBB\xBF{\"a\": 1}", "{\"a\": 1}"},
        {"mark not at the start", " \xEF\xBB\xBF{\"a\": 1}", "{}"},
        {"stray text after", "{\"a\": 1} and then some", "{\"a\": 1}"},
        {"second value after", "{\"a\": 1}{\"b\": 2}", "{\"a\": 1}"},
        {"comment after", "{\"a\": 1}\r\n// done", "{\"a\": 1}"},
        {"later duplicate wins", "{\"a\": 1, \"a\": 2}", "{\"a\": 2}"},
        {"CR LF breaks", "{\r\n  \"a\": \"\xC3\xA7\"\r\n}", "{\"a\": \"\xC3\xA7\"}"},
    };
    ScratchDir dir("doc-read");
    for (const ReadCase& c : cases) {
        EXPECT_EQ(ReadText(dir, c.bytes), json::parse(c.expected)) << c.name;
    }
}

TEST(SettingsDocument, UnopenableFileReadsAsEmptyObject) {
    ScratchDir dir("doc-open");
    EXPECT_EQ(launcher::ReadJsonFile(dir / L"missing.json"), json::object());
    // A folder exists but cannot be read as a file; it must give the same result as a missing
    // path.
    EXPECT_EQ(launcher::ReadJsonFile(dir.path()), json::object());  // a folder

    const auto path = dir / L"locked.json";
    launcher::test::WriteFile(path, "{\"a\": 1}");
    // Share mode 0 makes Windows refuse further opens while this handle lives, even from the same
    // process.
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(launcher::ReadJsonFile(path), json::object());
    CloseHandle(exclusive);
    // The same file reads normally once the handle is closed, so the empty object above was due to
    // the lock and not to the content.
    EXPECT_EQ(launcher::ReadJsonFile(path), json::parse("{\"a\": 1}"));
}

namespace {

// Repeats the opening and closing text around the inner one: Nested(2, "[", "", "]") gives "[[]]".
// Reserving the final size first avoids repeated growth at 200000 levels.
std::string Nested(int levels, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    text.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

}  // namespace

TEST(SettingsDocument, DocumentsNestedTooDeeplyAreUnreadable) {
    ScratchDir dir("doc-deep");
    const int bound = launcher::kMaxSettingsDepth;
    // Exactly as many objects as the bound allows, with the number 1 inside; the number does not
    // count as a level.
    const std::string deepest = Nested(bound, "{\"a\": ", "1", "}");
    EXPECT_EQ(ReadText(dir, deepest), json::parse(deepest)) << "as deep as allowed";
    EXPECT_EQ(ReadText(dir, Nested(bound + 1, "{\"a\": ", "1", "}")), json::object());
    // Arrays count like objects: one object around as many arrays as the bound is one level too
    // many.
    EXPECT_EQ(ReadText(dir, "{\"a\": " + Nested(bound, "[", "", "]") + "}"), json::object());
    // Tens of thousands of levels, a few hundred kilobytes: reading them used to exhaust the
    // stack when the parsed tree was copied.
    EXPECT_EQ(ReadText(dir, Nested(50000, "{\"a\": ", "1", "}")), json::object());
    // An array level takes two bytes, so 200000 of them make about 400 KB, against 350 KB for
    // 50000 object levels of seven bytes each.
    EXPECT_EQ(ReadText(dir, "{\"a\": " + Nested(200000, "[", "", "]") + "}"), json::object());
}

TEST(SettingsDocument, ReadingTellsWhatTheFileHeld) {
    using launcher::SettingsFileState;
    ScratchDir dir("doc-state");
    const auto path = dir / L"settings.json";
    // Has to come before the first write, while the path does not exist yet.
    EXPECT_EQ(launcher::ReadSettingsFile(path).state, SettingsFileState::Missing);
    // White space alone counts as Empty. A syntax error and a valid value of another type share
    // NotAnObject, and text after a complete object does not spoil Object.
    const struct {
        const char* bytes;
        SettingsFileState state;
    } cases[] = {
        {"", SettingsFileState::Empty},
        {" \r\n\t", SettingsFileState::Empty},
        {"{}", SettingsFileState::Object},
        {"{\"a\": 1} trailing", SettingsFileState::Object},
        {"{\"a\": 1,}", SettingsFileState::NotAnObject},
        {"[1]", SettingsFileState::NotAnObject},
        {"null", SettingsFileState::NotAnObject},
    };
    for (const auto& c : cases) {
        launcher::test::WriteFile(path, c.bytes);
        EXPECT_EQ(launcher::ReadSettingsFile(path).state, c.state) << c.bytes;
    }
    launcher::test::WriteFile(path, "{\"a\": 1}");
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // The result is kept in a variable so that the lock can be released before the checks. Reading
    // after CloseHandle would find an ordinary object.
    const launcher::SettingsFile locked = launcher::ReadSettingsFile(path);
    CloseHandle(exclusive);
    EXPECT_EQ(locked.state, SettingsFileState::Unreadable);
    EXPECT_EQ(locked.document, json::object());
    // ReadJsonFile gives {} for a folder and for a locked file alike; only the state tells them
    // apart.
    EXPECT_EQ(launcher::ReadSettingsFile(dir.path()).state, SettingsFileState::Folder);
}

TEST(SettingsDocument, AFileAboveTheBoundIsNotRead) {
    using launcher::SettingsFileState;
    ScratchDir dir("doc-bound");
    const auto path = dir / L"settings.json";
    const std::size_t bound = launcher::kMaxSettingsFileBytes;
    // An object of exactly the bound is read; one byte more is not.
    const std::string head = "{\"a\": \"";
    const std::string tail = "\"}";
    // The head is 7 bytes and the tail 2, so the filler is the bound less 9. Taking the sizes from
    // the strings keeps the total exact if either text changes.
    const std::string atBound = head + std::string(bound - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(atBound.size(), bound);
    launcher::test::WriteFile(path, atBound);
    EXPECT_EQ(launcher::ReadSettingsFile(path).state, SettingsFileState::Object);
    // A leading space is valid in JSON, so this document differs from the accepted one only by its
    // extra byte, and the refusal must come from the size.
    launcher::test::WriteFile(path, " " + atBound);
    const launcher::SettingsFile above = launcher::ReadSettingsFile(path);
    EXPECT_EQ(above.state, SettingsFileState::TooLarge);
    EXPECT_EQ(above.document, json::object());
    EXPECT_EQ(launcher::ReadJsonFile(path), json::object());
    // IsUnread is true where something is at the path but its content was not taken. NotAnObject
    // was read and found unsuitable, and Missing has nothing to read.
    EXPECT_TRUE(launcher::IsUnread(SettingsFileState::TooLarge));
    EXPECT_TRUE(launcher::IsUnread(SettingsFileState::Unreadable));
    EXPECT_TRUE(launcher::IsUnread(SettingsFileState::Folder));
    EXPECT_FALSE(launcher::IsUnread(SettingsFileState::NotAnObject));
    EXPECT_FALSE(launcher::IsUnread(SettingsFileState::Missing));
}

TEST(SettingsDocument, ReadsWhileAnotherProcessWrites) {
    ScratchDir dir("doc-share");
    const auto path = dir / L"settings.json";
    launcher::test::WriteFile(path, "{\"a\": 1}");
    // The handle has write access, so a reader gets in only if its own open also shares writing.
    // With FILE_SHARE_READ alone, that open would fail with a sharing violation.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(launcher::ReadJsonFile(path), json::parse("{\"a\": 1}"));
    CloseHandle(writer);
}

// Each dot starts a new level, while an underscore remains part of the name. A key without a dot
// addresses the top level.
TEST(SettingsDocument, DottedKeyBecomesPointer) {
    EXPECT_EQ(launcher::DottedKeyToPointer("graphics.msaa").to_string(), "/graphics/msaa");
    EXPECT_EQ(launcher::DottedKeyToPointer("weather.override_minute").to_string(), "/weather/override_minute");
    EXPECT_EQ(launcher::DottedKeyToPointer("top").to_string(), "/top");
}

struct IntCase {
    const char* doc;
    std::int32_t expected;
};

TEST(SettingsDocument, IntGetterTypeRules) {
    // No row converts to 77, so a result of 77 can only be the fallback.
    constexpr std::int32_t kFallback = 77;
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Integers and fractions overflow differently. 4294967297 is 2^32 + 1 and keeps its low 32
    // bits, giving 1, whereas the fraction 2147483648.0 is out of range and gives the minimum.
    // Truncation comes before the range check: 2147483647.9 becomes 2147483647 and still fits. A
    // parent that is a number, array or string leads to the fallback, just like a missing key.
    const IntCase cases[] = {
        {R"({"graphics": {"msaa": 2}})", 2},
        {R"({"graphics": {"msaa": -3}})", -3},
        {R"({"graphics": {"msaa": true}})", 1},
        {R"({"graphics": {"msaa": false}})", 0},
        {R"({"graphics": {"msaa": 2.9}})", 2},
        {R"({"graphics": {"msaa": -2.9}})", -2},
        {R"({"graphics": {"msaa": 2147483647.9}})", 2147483647},
        {R"({"graphics": {"msaa": -2147483648.9}})", kMin},
        {R"({"graphics": {"msaa": 2147483648.0}})", kMin},
        {R"({"graphics": {"msaa": 1e300}})", kMin},
        {R"({"graphics": {"msaa": -1e300}})", kMin},
        {R"({"graphics": {"msaa": 4294967297}})", 1},            // low 32 bits
        {R"({"graphics": {"msaa": 4294967295}})", -1},
        {R"({"graphics": {"msaa": -4294967297}})", -1},
        {R"({"graphics": {"msaa": 18446744073709551615}})", -1},  // unsigned 64-bit
        {R"({"graphics": {"msaa": "2"}})", kFallback},
        {R"({"graphics": {"msaa": null}})", kFallback},
        {R"({"graphics": {"msaa": {"x": 1}}})", kFallback},
        {R"({"graphics": {"msaa": [1]}})", kFallback},
        {R"({"graphics": {}})", kFallback},
        {R"({"graphics": 5})", kFallback},
        {R"({"graphics": [2]})", kFallback},
        {R"({"graphics": "x"})", kFallback},
        {R"({})", kFallback},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(launcher::SettingsGetInt(json::parse(c.doc), "graphics.msaa", kFallback), c.expected) << c.doc;
    }
}

struct FloatCase {
    const char* doc;
    float expected;
};

TEST(SettingsDocument, FloatGetterTypeRules) {
    constexpr float kFallback = -7.5f;
    // Values beyond the float range stop at the largest finite float of their sign instead of
    // becoming infinite, and 1e-300 is too small for a float and becomes 0. Unlike the integer
    // getter, 18446744073709551615 keeps its magnitude, rounded to the nearest float.
    const FloatCase cases[] = {
        {R"({"camera": {"rot_sensitivity": 12}})", 12.0f},
        {R"({"camera": {"rot_sensitivity": -3}})", -3.0f},
        {R"({"camera": {"rot_sensitivity": 18446744073709551615}})", 18446744073709551615.0f},
        {R"({"camera": {"rot_sensitivity": 1.11}})", 1.11f},
        {R"({"camera": {"rot_sensitivity": true}})", 1.0f},
        {R"({"camera": {"rot_sensitivity": false}})", 0.0f},
        {R"({"camera": {"rot_sensitivity": 1e300}})", std::numeric_limits<float>::max()},
        {R"({"camera": {"rot_sensitivity": -1e300}})", std::numeric_limits<float>::lowest()},
        {R"({"camera": {"rot_sensitivity": 1e-300}})", 0.0f},
        {R"({"camera": {"rot_sensitivity": "1.5"}})", kFallback},
        {R"({"camera": {"rot_sensitivity": null}})", kFallback},
        {R"({"camera": {"rot_sensitivity": []}})", kFallback},
        {R"({"camera": 5})", kFallback},
        {R"({})", kFallback},
    };
    for (const FloatCase& c : cases) {
        // An exact comparison on purpose: 1.11 is parsed as a double and must narrow to the very
        // float 1.11f.
        EXPECT_EQ(launcher::SettingsGetFloat(json::parse(c.doc), "camera.rot_sensitivity", kFallback), c.expected)
            << c.doc;
    }
}

struct BoolCase {
    const char* doc;
    bool fallback;
    bool expected;
};

TEST(SettingsDocument, BoolGetterTakesOnlyBooleans) {
    // The number rows pair each value with the opposite fallback: 1 with false and 0 with true. If
    // numbers were converted as the integer getter converts booleans, both rows would fail.
    const BoolCase cases[] = {
        {R"({"graphics": {"msaa": true}})", false, true},
        {R"({"graphics": {"msaa": false}})", true, false},
        {R"({"graphics": {"msaa": 1}})", false, false},
        {R"({"graphics": {"msaa": 0}})", true, true},
        {R"({"graphics": {"msaa": 1.0}})", false, false},
        {R"({"graphics": {"msaa": "true"}})", false, false},
        {R"({"graphics": {"msaa": null}})", true, true},
        {R"({"graphics": 5})", true, true},
        {R"({})", false, false},
    };
    for (const BoolCase& c : cases) {
        EXPECT_EQ(launcher::SettingsGetBool(json::parse(c.doc), "graphics.msaa", c.fallback), c.expected) << c.doc;
    }
}

struct StringCase {
    const char* doc;
    const char* expected;
};

TEST(SettingsDocument, StringGetterTakesOnlyStrings) {
    const StringCase cases[] = {
        {R"({"graphics": {"gpu_name": "Ekran Kart\u0131"}})", "Ekran Kart\xC4\xB1"},
        {R"({"graphics": {"gpu_name": ""}})", ""},
        {R"({"graphics": {"gpu_name": 5}})", "fallback"},
        {R"({"graphics": {"gpu_name": true}})", "fallback"},
        {R"({"graphics": {"gpu_name": {"a": "b"}}})", "fallback"},
        {R"({"graphics": "name"})", "fallback"},
        {R"({})", "fallback"},
    };
    for (const StringCase& c : cases) {
        EXPECT_EQ(launcher::SettingsGetString(json::parse(c.doc), "graphics.gpu_name", "fallback"), c.expected) << c.doc;
    }
}

TEST(SettingsDocument, SettersCreateAndReplace) {
    json doc = json::object();
    // The "sound" object does not exist yet and is created on the way to the value.
    ASSERT_TRUE(launcher::SettingsSetInt(doc, "sound.music_volume", 40));
    EXPECT_EQ(doc, json::parse(R"({"sound": {"music_volume": 40}})"));
    ASSERT_TRUE(launcher::SettingsSetInt(doc, "sound.music_volume", 55));
    EXPECT_EQ(doc, json::parse(R"({"sound": {"music_volume": 55}})"));
    EXPECT_TRUE(doc["sound"]["music_volume"].is_number_integer());
    // Parsing 55 yields an unsigned number, yet it equals the signed 55, so the comparison above
    // cannot see the stored type. These two checks can.
    EXPECT_FALSE(doc["sound"]["music_volume"].is_number_unsigned());

    // A null parent counts as absent and is replaced by an object, unlike the parents in
    // SettersRefuseBlockedPaths.
    doc = json::parse(R"({"viewport": null})");
    ASSERT_TRUE(launcher::SettingsSetBool(doc, "viewport.vsync", true));
    EXPECT_EQ(doc, json::parse(R"({"viewport": {"vsync": true}})"));

    doc = json::parse(R"({"a": {"b": {"c": 1}, "d": 2}})");
    // The last step replaces whatever is there, here the whole object {"c": 1}, and leaves its
    // sibling "d" alone.
    ASSERT_TRUE(launcher::SettingsSetString(doc, "a.b", "text"));
    EXPECT_EQ(doc, json::parse(R"({"a": {"b": "text", "d": 2}})"));
    ASSERT_TRUE(launcher::SettingsSetFloat(doc, "a", 0.5f));
    EXPECT_EQ(doc, json::parse(R"({"a": 0.5})"));
}

TEST(SettingsDocument, SettersRefuseBlockedPaths) {
    // An existing parent that is not an object blocks the path, arrays included. Creating the
    // child would mean throwing away a value that is already there.
    const char* docs[] = {
        R"({"graphics": 5})", R"({"graphics": [1]})", R"({"graphics": "x"})", R"({"graphics": true})",
        R"({"graphics": 1.5})",
    };
    for (const char* text : docs) {
        json doc = json::parse(text);
        EXPECT_FALSE(launcher::SettingsSetInt(doc, "graphics.msaa", 1)) << text;
        EXPECT_FALSE(launcher::SettingsSetBool(doc, "graphics.msaa", true)) << text;
        EXPECT_FALSE(launcher::SettingsSetFloat(doc, "graphics.msaa", 1.0f)) << text;
        EXPECT_FALSE(launcher::SettingsSetString(doc, "graphics.msaa", "1")) << text;
        // Checked after all four refusals on the same document, so a setter that changed something
        // before returning false is caught.
        EXPECT_EQ(doc, json::parse(text)) << text;
    }
}

TEST(SettingsDocument, FloatsAreWrittenAsWidenedDoubles) {
    json doc = json::object();
    // 1.11f is not exactly 1.11. Stored as a double it keeps the float's own value,
    // 1.1100000143051147, and narrowing it again gives back the same float.
    ASSERT_TRUE(launcher::SettingsSetFloat(doc, "color_grading.contrast", 1.11f));
    ASSERT_TRUE(launcher::SettingsSetFloat(doc, "graphics.fsr_sharpness", 0.4f));
    ASSERT_TRUE(launcher::SettingsSetFloat(doc, "color_grading.temperature", -2.0f));
    EXPECT_TRUE(doc["color_grading"]["contrast"].is_number_float());
    // The text is compared because it shows the digits and the ".0" that marks -2.0 as a fraction.
    // The keys come out in alphabetical order, not in the order they were set.
    EXPECT_EQ(doc.dump(), R"({"color_grading":{"contrast":1.1100000143051147,"temperature":-2.0},)"
                          R"("graphics":{"fsr_sharpness":0.4000000059604645}})");
}

TEST(SettingsDocument, ConversionEdges) {
    // Not-a-number gives the same minimum as an out-of-range value, so a caller cannot tell these
    // apart from a stored -2147483648.
    EXPECT_EQ(launcher::TruncateToInt32(std::nan("")), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(launcher::TruncateToInt32(-0.99), 0);
    EXPECT_EQ(launcher::TruncateToInt32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(launcher::NarrowToFloat(std::numeric_limits<double>::infinity()), std::numeric_limits<float>::max());
    // This is the largest float written as a double; it must come through unchanged at the edge of
    // the clamped range.
    EXPECT_EQ(launcher::NarrowToFloat(3.4028234663852886e38), std::numeric_limits<float>::max());
    // Not-a-number passes through without being clamped. It never equals itself, so the check
    // needs isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(launcher::NarrowToFloat(std::nan(""))));
}
