#pragma once

// settings.json as the launcher keeps it through a run: read once at start, saved when the
// player asks, and never replaced by values the player was not shown. The game client and
// other programs may change or hold the file meanwhile, so every save reads it again and
// compares what it finds with what the window was given.
#include <filesystem>

#include "core/game_settings.h"
#include "core/settings_document.h"

namespace launcher {

enum class SettingsSaveOutcome {
    Saved,     // the file holds the record
    Reloaded,  // the file held what the window was not shown: the record now holds the
               // file's values instead, and nothing was written
    Failed,    // nothing was written
};

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path settingsPath);

    // Reads the file. When it could not be read in full, notice() tells the player why and
    // what a save will do, and the log says so.
    GameSettings Load();

    // No file stood at the path when it was loaded (a first start). A file that exists but
    // could not be read is not absent.
    bool WasAbsent() const { return shown_ == SettingsFileState::Missing; }

    // Reads the file again and saves the record into it when it holds what the window was
    // given; when it holds a document (or a file that does not parse) that the window was
    // not given, the record takes the file's values and nothing is written, so the player
    // sees them before any save. A file that cannot be read is never written over.
    SettingsSaveOutcome Save(GameSettings& settings);

    // What the player is to be told now: until the next successful save, why the file was
    // not read or how the last save went; empty when all is well.
    const SettingsNotice& notice() const { return notice_; }

private:
    void Show(const SettingsFile& file);

    std::filesystem::path path_;
    SettingsFileState shown_ = SettingsFileState::Missing;  // what the window's values came from
    SettingsNotice notice_;
};

}  // namespace launcher
