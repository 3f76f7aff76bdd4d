#pragma once

// The game client's options that the launcher edits, kept in settings.json beside the
// game. The game client reads the same file, so a save merges these fields into whatever
// the file already holds.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace launcher {

struct GameSettings {
    std::string gpuLuid;             // LUID text of the chosen adapter; empty = automatic
    std::string gpuName;
    std::string graphicsApi = "auto";  // "auto", "dx11", "dx12"

    std::int32_t windowMode = 0;  // 0 windowed, 1 borderless window, 2 fullscreen
    bool vsync = false;
    std::int32_t width = 0;   // 0 = not set
    std::int32_t height = 0;  // 0 = not set
    std::int32_t displayModeIndex = -1;  // into the display-mode list; never stored
    std::int32_t fpsLimit = 0;           // 0 = unlimited
    bool lowPower = false;
    std::int32_t uiScale = 100;  // percent

    std::int32_t shadowQuality = 3;   // off, low, medium, high, extreme
    std::int32_t terrainQuality = 1;  // low, medium, high, extreme
    std::int32_t anisotropy = 16;
    bool postprocessEnable = false;
    bool hdr = true;
    bool volumetricLight = true;
    bool sharpenEnable = false;
    std::int32_t msaa = 0;  // off, 2x, 4x
    std::int32_t smaa = 0;  // off, low, medium, high
    std::int32_t fsr = 0;   // off, ultra quality, quality, balanced, performance, custom scale
    float fsrSharpness = 0.4f;
    float fsrInternalScale = 0.75f;  // used with fsr 5
    bool waterReflection = true;
    std::int32_t viewDistance = 384;
    bool grass = true;
    std::int32_t objectQuality = 0;  // automatic, medium, high
    std::int32_t objectRange = 100;
    std::int32_t objectDensity = 100;
    std::int32_t characterRange = 100;

    float contrast = 1.11f;
    float saturation = 1.1f;
    float temperature = -2.0f;
    float tint = 2.0f;
    std::int32_t colorPreset = 0;  // 0..8 named presets, 9 custom

    bool weaponEffects = true;
    bool rebirthGlow = true;
    bool zoneEffects = true;
    bool cameraShake = true;
    std::int32_t aoeIndicatorStyle = 0;  // 0 classic, 1 modern
    std::int32_t targetSymbolType = 0;   // symbol 1..5

    bool soundEnable = true;
    bool musicEnable = true;
    std::int32_t musicVolume = 70;
    bool ambientEnable = true;
    std::int32_t ambientVolume = 70;
    bool sfxEnable = true;
    std::int32_t sfxVolume = 80;
    bool killNarrationEnable = true;

    float rotSensitivity = 1.0f;  // stored in tenths
    float zoomSensitivity = 1.0f;
    float wheelSensitivity = 1.0f;

    std::int32_t weatherMode = 0;  // 0 synchronised with the server, 1 manual
    std::int32_t overrideHour = 12;
    std::int32_t overrideMinute = 0;
    std::int32_t overrideWeather = 0;  // clear, rain, snow
    std::int32_t overridePercent = 50;

    std::int32_t downloadKbps = 0;  // KiB/s; 0 = unlimited

    friend bool operator==(const GameSettings&, const GameSettings&) = default;
};

// What the player is told about settings.json; all empty when there is nothing to tell.
struct SettingsNotice {
    std::string text;      // the whole message, for the settings window
    std::string brief;     // a few words, for beside the controls that save at once
    bool failure = false;  // a save failed (else a warning or a plain account)

    bool empty() const { return text.empty(); }
    friend bool operator==(const SettingsNotice&, const SettingsNotice&) = default;
};

// The record from the file with defaults, ranges and the older keys applied. Never fails:
// a missing, unreadable or invalid file gives the defaults.
GameSettings LoadSettings(const std::filesystem::path& settingsPath);

// The record from a settings document, as LoadSettings reads it.
GameSettings SettingsFromDocument(const nlohmann::json& document);

// How a save went. Anything but Saved leaves settings.json exactly as it was.
enum class SettingsSaveResult {
    Saved,
    Unreadable,     // the file exists but cannot be read (held without sharing, no rights)
    Folder,         // a folder stands at the path
    TooLarge,       // the file is longer than the launcher reads
    BlockedKey,     // the file holds a value that is not an object where the launcher's keys go
    BackupFailed,   // a file that does not parse could not be kept as "<name>.bak" first
    WriteFailed,    // the new text could not be written in full (disk full, folder not writable)
    ReplaceFailed,  // the new file could not take the old one's place (held by another process)
};

// Merges the record into the file through "<name>.tmp" and a rename, keeping every key the
// record does not hold. A file that does not parse is kept as "<name>.bak" and then
// replaced by the launcher's keys alone; a file that exists but cannot be read, or is too
// large to read, is never written over. Every failure is logged.
SettingsSaveResult SaveSettings(const std::filesystem::path& settingsPath, const GameSettings& settings);

struct SettingsFile;  // core/settings_document.h

// SaveSettings over a file already read (its document is changed).
SettingsSaveResult SaveSettingsOver(const std::filesystem::path& settingsPath, SettingsFile& file,
                                    const GameSettings& settings);

// The member of the document that holds a value other than an object or null where the
// launcher's keys go below it ("graphics" for {"graphics": 5}): what the game wrote there
// stays, so no save can store the record. Empty when every key can be stored.
std::string BlockingMember(const nlohmann::json& document);

}  // namespace launcher
