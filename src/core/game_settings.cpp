#include "core/game_settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/replace_file.h"
#include "core/settings_document.h"
#include "core/text.h"

namespace launcher {
namespace {

using nlohmann::json;

struct StringField {
    const char* key;
    std::string GameSettings::*field;
};

struct BoolField {
    const char* key;
    bool GameSettings::*field;
};

struct IntField {
    const char* key;
    std::int32_t GameSettings::*field;
    std::int32_t min;
    std::int32_t max;
};

struct FloatField {
    const char* key;
    float GameSettings::*field;
    bool clamped;
    float min;
    float max;
};

struct TenthsField {
    const char* key;
    float GameSettings::*field;
};

// Integers that the game reads as a plain choice (0 or 1) whatever was stored.
struct FlagIntField {
    const char* key;
    std::int32_t GameSettings::*field;
};

constexpr StringField kStrings[] = {
    {"graphics.gpu_luid", &GameSettings::gpuLuid},
    {"graphics.gpu_name", &GameSettings::gpuName},
    {"graphics.api", &GameSettings::graphicsApi},
};

constexpr BoolField kBools[] = {
    {"viewport.vsync", &GameSettings::vsync},
    {"viewport.low_power", &GameSettings::lowPower},
    {"postprocess.enable", &GameSettings::postprocessEnable},
    {"postprocess.hdr", &GameSettings::hdr},
    {"postprocess.volumetric_light", &GameSettings::volumetricLight},
    {"postprocess.sharpen_enable", &GameSettings::sharpenEnable},
    {"graphics.water_reflection", &GameSettings::waterReflection},
    {"effects.weapon", &GameSettings::weaponEffects},
    {"effects.rebirth_glow", &GameSettings::rebirthGlow},
    {"effects.zone", &GameSettings::zoneEffects},
    {"effects.camera_shake", &GameSettings::cameraShake},
    {"sound.enable", &GameSettings::soundEnable},
    {"sound.music_enable", &GameSettings::musicEnable},
    {"sound.ambient_enable", &GameSettings::ambientEnable},
    {"sound.sfx_enable", &GameSettings::sfxEnable},
    {"sound.kill_narration_enable", &GameSettings::killNarrationEnable},
};

constexpr IntField kInts[] = {
    {"viewport.fps_limit", &GameSettings::fpsLimit, 0, 1000},
    {"ui.scale", &GameSettings::uiScale, 100, 200},
    {"graphics.shadow_quality", &GameSettings::shadowQuality, 0, 4},
    {"graphics.terrain_quality", &GameSettings::terrainQuality, 0, 3},
    {"graphics.anisotropy", &GameSettings::anisotropy, 1, 16},
    {"graphics.msaa", &GameSettings::msaa, 0, 2},
    {"graphics.smaa", &GameSettings::smaa, 0, 3},
    {"graphics.fsr", &GameSettings::fsr, 0, 5},
    {"viewport.distance", &GameSettings::viewDistance, 64, 384},
    {"graphics.object_quality", &GameSettings::objectQuality, 0, 2},
    {"graphics.object_range", &GameSettings::objectRange, 30, 100},
    {"graphics.object_density", &GameSettings::objectDensity, 40, 100},
    {"graphics.character_range", &GameSettings::characterRange, 50, 200},
    {"color_grading.preset", &GameSettings::colorPreset, 0, 9},
    {"effects.target_symbol_type", &GameSettings::targetSymbolType, 0, 4},
    {"sound.music_volume", &GameSettings::musicVolume, 0, 100},
    {"sound.ambient_volume", &GameSettings::ambientVolume, 0, 100},
    {"sound.sfx_volume", &GameSettings::sfxVolume, 0, 100},
    {"weather.override_hour", &GameSettings::overrideHour, 0, 23},
    {"weather.override_minute", &GameSettings::overrideMinute, 0, 59},
    {"weather.override_weather", &GameSettings::overrideWeather, 0, 2},
    {"weather.override_percent", &GameSettings::overridePercent, 0, 100},
    {"launcher.download_kbps", &GameSettings::downloadKbps, 0, 1000000},
};

constexpr FlagIntField kFlagInts[] = {
    {"effects.aoe_indicator_style", &GameSettings::aoeIndicatorStyle},
    {"weather.mode", &GameSettings::weatherMode},
};

constexpr FloatField kFloats[] = {
    {"graphics.fsr_sharpness", &GameSettings::fsrSharpness, true, 0.0f, 1.0f},
    {"graphics.fsr_internal_scale", &GameSettings::fsrInternalScale, true, 0.5f, 1.0f},
    {"color_grading.contrast", &GameSettings::contrast, false, 0.0f, 0.0f},
    {"color_grading.saturation", &GameSettings::saturation, false, 0.0f, 0.0f},
    {"color_grading.temperature", &GameSettings::temperature, false, 0.0f, 0.0f},
    {"color_grading.tint", &GameSettings::tint, false, 0.0f, 0.0f},
};

// Sensitivities are kept in the file as whole tenths.
constexpr TenthsField kTenths[] = {
    {"camera.rot_sensitivity", &GameSettings::rotSensitivity},
    {"camera.zoom_sensitivity", &GameSettings::zoomSensitivity},
    {"camera.wheel_sensitivity", &GameSettings::wheelSensitivity},
};

constexpr const char* kWindowModeKey = "viewport.mode";
constexpr const char* kWindowedFlagKey = "viewport.window_mode";
constexpr const char* kBorderlessFlagKey = "viewport.fullscreen_windowed";
constexpr const char* kFullscreenFlagKey = "viewport.fullscreen";

// The nearest whole tenth, the digit a one-decimal display of the value shows: ties go to
// the even tenth, as the C library's "%.1f" rounds them. A float times ten is exact in a
// double, so no rounding happens before this one.
std::int32_t TenthsOf(float value) {
    const double tenths = static_cast<double>(value) * 10.0;
    const double below = std::floor(tenths);
    const double rest = tenths - below;
    const bool up = rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0);
    return TruncateToInt32(up ? below + 1.0 : below);
}

std::int32_t LoadWindowMode(const json& doc) {
    std::int32_t mode = SettingsGetInt(doc, kWindowModeKey, -1);
    if (mode < 0) {
        // Older versions stored the mode as two flags.
        if (SettingsGetBool(doc, kFullscreenFlagKey, false)) mode = 2;
        else if (SettingsGetBool(doc, kBorderlessFlagKey, false)) mode = 1;
        else mode = 0;
    }
    return std::min(mode, 2);
}

bool LoadGrass(const json& doc, bool fallback) {
    // The older integer key only supplies the default, so "graphics.grass" wins when present.
    const bool fromQuality = SettingsGetInt(doc, "graphics.grass_quality", fallback ? 1 : 0) != 0;
    return SettingsGetBool(doc, "graphics.grass", fromQuality);
}

void LoadFields(const json& doc, GameSettings& s) {
    const GameSettings defaults;
    for (const auto& f : kStrings) s.*f.field = SettingsGetString(doc, f.key, defaults.*f.field);
    if (s.graphicsApi == "vk") s.graphicsApi = "auto";  // an older value the game no longer takes
    for (const auto& f : kBools) s.*f.field = SettingsGetBool(doc, f.key, defaults.*f.field);
    for (const auto& f : kInts) {
        s.*f.field = std::clamp(SettingsGetInt(doc, f.key, defaults.*f.field), f.min, f.max);
    }
    for (const auto& f : kFlagInts) s.*f.field = SettingsGetInt(doc, f.key, defaults.*f.field) > 0 ? 1 : 0;
    for (const auto& f : kFloats) {
        const float value = SettingsGetFloat(doc, f.key, defaults.*f.field);
        s.*f.field = f.clamped ? std::clamp(value, f.min, f.max) : value;
    }
    for (const auto& f : kTenths) {
        s.*f.field = static_cast<float>(SettingsGetInt(doc, f.key, TenthsOf(defaults.*f.field))) / 10.0f;
    }
    s.windowMode = LoadWindowMode(doc);
    s.width = SettingsGetInt(doc, "viewport.width", 0);
    s.height = SettingsGetInt(doc, "viewport.height", 0);
    s.grass = LoadGrass(doc, defaults.grass);
}

bool StoreWindowMode(json& doc, std::int32_t mode) {
    // The flags are written for the game client's older readers.
    return SettingsSetInt(doc, kWindowModeKey, mode) && SettingsSetBool(doc, kWindowedFlagKey, mode == 0) &&
           SettingsSetBool(doc, kBorderlessFlagKey, mode == 1) && SettingsSetBool(doc, kFullscreenFlagKey, mode == 2);
}

bool StoreSize(json& doc, const GameSettings& s) {
    if (s.width <= 0 || s.height <= 0) return true;  // what the file holds stays
    return SettingsSetInt(doc, "viewport.width", s.width) && SettingsSetInt(doc, "viewport.height", s.height);
}

// False when the file holds a value in the way of one of the keys ({"graphics": 5}).
bool StoreFields(json& doc, const GameSettings& s) {
    bool ok = true;
    for (const auto& f : kStrings) ok = ok && SettingsSetString(doc, f.key, s.*f.field);
    for (const auto& f : kBools) ok = ok && SettingsSetBool(doc, f.key, s.*f.field);
    for (const auto& f : kInts) ok = ok && SettingsSetInt(doc, f.key, s.*f.field);
    for (const auto& f : kFlagInts) ok = ok && SettingsSetInt(doc, f.key, s.*f.field);
    for (const auto& f : kFloats) ok = ok && SettingsSetFloat(doc, f.key, s.*f.field);
    for (const auto& f : kTenths) ok = ok && SettingsSetInt(doc, f.key, TenthsOf(s.*f.field));
    ok = ok && SettingsSetBool(doc, "graphics.grass", s.grass);
    return ok && StoreWindowMode(doc, s.windowMode) && StoreSize(doc, s);
}

// Two-space indentation, members sorted (the document keeps them so), UTF-8 as is, no
// final line break. Nothing when a string is not valid UTF-8.
std::optional<std::string> DocumentText(const json& doc) {
    try {
        return doc.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Writes the whole text or removes what was written: a half-written file must never
// replace the settings the game client relies on.
bool WriteTemporaryFile(const std::filesystem::path& path, const std::string& text) {
    bool written = false;
    {
        // Text mode turns every line break into CR LF.
        std::ofstream out(path, std::ios::out | std::ios::trunc);
        if (!out.is_open()) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        written = !out.fail();
    }
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return written;
}

// Every key a save writes, width and height included.
template <typename Visit>
void ForEachStoredKey(Visit visit) {
    for (const auto& f : kStrings) visit(f.key);
    for (const auto& f : kBools) visit(f.key);
    for (const auto& f : kInts) visit(f.key);
    for (const auto& f : kFlagInts) visit(f.key);
    for (const auto& f : kFloats) visit(f.key);
    for (const auto& f : kTenths) visit(f.key);
    for (const char* key : {"graphics.grass", kWindowModeKey, kWindowedFlagKey, kBorderlessFlagKey, kFullscreenFlagKey,
                            "viewport.width", "viewport.height"})
        visit(key);
}

// The dotted name of the member on the way to the key that cannot be walked into.
std::string BlockingMemberOf(const json& doc, std::string_view key) {
    const json* node = &doc;
    std::size_t begin = 0;
    for (std::size_t dot = key.find('.'); dot != std::string_view::npos; begin = dot + 1, dot = key.find('.', begin)) {
        const auto member = node->find(std::string(key.substr(begin, dot - begin)));
        if (member == node->end() || member->is_null()) return {};  // a setter creates it
        if (!member->is_object()) return std::string(key.substr(0, dot));
        node = &*member;
    }
    return {};
}

// A file that exists but gives no document may still hold the game client's own keys,
// which a save would drop: before the save replaces it, it is kept as "<name>.bak"
// (replacing an older copy). False, and nothing is to be saved, when that copy cannot be
// made.
bool KeepUnparsableFile(const std::filesystem::path& settingsPath) {
    std::filesystem::path backup = settingsPath;
    backup += L".bak";
    if (!CopyFileOver(settingsPath, backup)) {
        log::Warn("settings file {} is not a readable JSON object and could not be kept as {}; not saved",
                  PathForLog(settingsPath), PathForLog(backup));
        return false;
    }
    log::Warn("settings file {} is not a readable JSON object; kept as {} before saving", PathForLog(settingsPath),
              PathForLog(backup));
    return true;
}

// Nothing is written over a file whose content the launcher has not read.
SettingsSaveResult RefuseUnread(const std::filesystem::path& settingsPath, SettingsFileState state) {
    switch (state) {
        case SettingsFileState::Folder:
            log::Warn("settings file {} is a folder; not saved", PathForLog(settingsPath));
            return SettingsSaveResult::Folder;
        case SettingsFileState::TooLarge:
            log::Warn("settings file {} is larger than {} bytes and was not read; not saved", PathForLog(settingsPath),
                      kMaxSettingsFileBytes);
            return SettingsSaveResult::TooLarge;
        default:
            log::Warn("settings file {} exists but cannot be read (held without sharing, or no access); not saved",
                      PathForLog(settingsPath));
            return SettingsSaveResult::Unreadable;
    }
}

}  // namespace

GameSettings SettingsFromDocument(const json& document) {
    GameSettings settings;
    LoadFields(document, settings);
    return settings;
}

GameSettings LoadSettings(const std::filesystem::path& settingsPath) {
    return SettingsFromDocument(ReadJsonFile(settingsPath));
}

std::string BlockingMember(const json& document) {
    std::string found;
    ForEachStoredKey([&](std::string_view key) {
        if (found.empty()) found = BlockingMemberOf(document, key);
    });
    return found;
}

SettingsSaveResult SaveSettingsOver(const std::filesystem::path& settingsPath, SettingsFile& file,
                                    const GameSettings& settings) {
    if (IsUnread(file.state)) return RefuseUnread(settingsPath, file.state);
    json& doc = file.document;
    // What the game wrote in the way of a key stays the game's: the file is left alone
    // rather than written without that key.
    if (const std::string member = BlockingMember(doc); !member.empty()) {
        log::Warn("settings file {} holds a value under \"{}\" that is not an object, where the launcher's keys go; "
                  "left as it is, not saved",
                  PathForLog(settingsPath), member);
        return SettingsSaveResult::BlockedKey;
    }
    if (file.state == SettingsFileState::NotAnObject && !KeepUnparsableFile(settingsPath))
        return SettingsSaveResult::BackupFailed;
    if (!StoreFields(doc, settings)) {
        log::Warn("settings file {}: a key could not be stored; not saved", PathForLog(settingsPath));
        return SettingsSaveResult::BlockedKey;
    }
    std::filesystem::path temporary = settingsPath;
    temporary += L".tmp";
    const std::optional<std::string> text = DocumentText(doc);
    if (!text) {
        log::Warn("settings file {}: a text of the record is not UTF-8; not saved", PathForLog(settingsPath));
        return SettingsSaveResult::WriteFailed;
    }
    if (!WriteTemporaryFile(temporary, *text)) {
        log::Warn("settings file {}: {} could not be written in full; not saved", PathForLog(settingsPath),
                  PathForLog(temporary));
        return SettingsSaveResult::WriteFailed;
    }
    if (!ReplaceWithTemporary(temporary, settingsPath)) {
        log::Warn("settings file {} could not be replaced by {} (held by another process); not saved",
                  PathForLog(settingsPath), PathForLog(temporary));
        return SettingsSaveResult::ReplaceFailed;
    }
    return SettingsSaveResult::Saved;
}

SettingsSaveResult SaveSettings(const std::filesystem::path& settingsPath, const GameSettings& settings) {
    SettingsFile file = ReadSettingsFile(settingsPath);
    return SaveSettingsOver(settingsPath, file, settings);
}

}  // namespace launcher
