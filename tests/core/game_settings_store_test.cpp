// settings.json through a run of the launcher: read at start, saved on request, with real
// files in a scratch folder and a real lock held by another process. The promise under
// test: the player's file is never replaced by values the player was not shown, and never
// replaced unannounced; what the game wrote stays the game's.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/frame_settings.h"
#include "core/game_settings_store.h"
#include "testkit/held_file.h"
#include "testkit/log_capture.h"
#include "testkit/testkit.h"

namespace launcher {
namespace {

using nlohmann::json;
using test::HeldFile;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// A returning player's file: values that differ from the defaults, and keys of the game's own.
const char* kPlayersFile = "{\r\n  \"client\": {\"account\": \"oyuncu\"},\r\n  \"graphics\": {\"msaa\": 2},\r\n"
                           "  \"sound\": {\"music_volume\": 55, \"voice\": 30},\r\n  \"viewport\": {\"fps_limit\": 144}\r\n}";

bool Exists(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder with settings.json, and the launcher's log read back.
class Folder {
public:
    explicit Folder(std::string_view name) : dir_(name) {}
    std::filesystem::path settings() const { return dir_ / L"settings.json"; }
    std::filesystem::path backup() const { return dir_ / L"settings.json.bak"; }
    std::filesystem::path temporary() const { return dir_ / L"settings.json.tmp"; }
    std::string Log() const { return log_.Text(); }
    int LogCount(std::string_view text) const { return log_.Count(text); }

private:
    ScratchDir dir_;
    test::LogCapture log_;
};

void ExpectPlayersValues(const GameSettings& s) {
    EXPECT_EQ(s.musicVolume, 55);
    EXPECT_EQ(s.msaa, 2);
    EXPECT_EQ(s.fpsLimit, 144);
}

}  // namespace

TEST(SettingsStore, AFileHeldAtStartIsReadAgainAndShownBeforeAnythingIsSaved) {
    Folder folder("store-held");
    WriteFile(folder.settings(), kPlayersFile);
    SettingsStore store(folder.settings());
    GameSettings shown;
    {
        HeldFile game(folder.settings());  // no sharing at all, as a game client writing it
        ASSERT_TRUE(game.held());
        shown = store.Load();
        EXPECT_EQ(shown, GameSettings{});
        EXPECT_FALSE(store.WasAbsent()) << "a file that exists is no first start";
        EXPECT_FALSE(store.notice().empty());
        EXPECT_FALSE(store.notice().failure);
        EXPECT_NE(store.notice().text.find("okunamıyor"), std::string::npos) << store.notice().text;
        EXPECT_EQ(folder.LogCount("exists but cannot be read"), 1) << folder.Log();

        // Kaydet while it is still held: nothing written, and the player is told.
        GameSettings edited = shown;
        edited.musicVolume = 40;
        EXPECT_EQ(store.Save(edited), SettingsSaveOutcome::Failed);
        EXPECT_TRUE(store.notice().failure);
        EXPECT_EQ(edited.musicVolume, 40) << "the window keeps the player's edit";
    }
    EXPECT_EQ(ReadFile(folder.settings()), kPlayersFile);
    EXPECT_FALSE(Exists(folder.temporary()));

    // Once it can be read, the save shows what it holds instead of writing defaults over it.
    GameSettings edited = shown;
    edited.graphicsApi = "dx11";  // one pick in the graphics-API box
    EXPECT_EQ(store.Save(edited), SettingsSaveOutcome::Reloaded);
    ExpectPlayersValues(edited);
    EXPECT_EQ(edited.graphicsApi, "auto");
    EXPECT_EQ(ReadFile(folder.settings()), kPlayersFile) << "nothing written";
    EXPECT_EQ(ReadFile(folder.backup()), kPlayersFile);
    EXPECT_FALSE(store.notice().failure);
    EXPECT_NE(store.notice().text.find("yeniden okundu"), std::string::npos) << store.notice().text;
    EXPECT_EQ(folder.LogCount("and is a JSON object now; read again and shown, nothing saved"), 1) << folder.Log();

    // The next save writes what the player now sees, with the game's keys.
    edited.graphicsApi = "dx11";
    EXPECT_EQ(store.Save(edited), SettingsSaveOutcome::Saved);
    EXPECT_TRUE(store.notice().empty());
    const json saved = json::parse(ReadFile(folder.settings()));
    EXPECT_EQ(saved["sound"]["music_volume"], 55);
    EXPECT_EQ(saved["graphics"]["msaa"], 2);
    EXPECT_EQ(saved["viewport"]["fps_limit"], 144);
    EXPECT_EQ(saved["graphics"]["api"], "dx11");
    EXPECT_EQ(saved["client"]["account"], "oyuncu");
    EXPECT_EQ(saved["sound"]["voice"], 30);
}

TEST(SettingsStore, AFileHeldWhenSavedIsNotWrittenAndThePlayerIsTold) {
    // Held with each sharing a game might give: none, or reading only (the rename and the
    // copy over it are both refused).
    for (const std::uint32_t share : {0u, static_cast<std::uint32_t>(FILE_SHARE_READ)}) {
        SCOPED_TRACE(share);
        Folder folder("store-held-save");
        WriteFile(folder.settings(), kPlayersFile);
        SettingsStore store(folder.settings());
        GameSettings s = store.Load();
        ExpectPlayersValues(s);
        EXPECT_TRUE(store.notice().empty());
        s.musicVolume = 20;
        {
            HeldFile game(folder.settings(), share);
            ASSERT_TRUE(game.held());
            EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Failed);
            EXPECT_TRUE(store.notice().failure);
            EXPECT_NE(store.notice().brief.find("kaydedilemedi"), std::string::npos);
            EXPECT_EQ(folder.LogCount("not saved"), 1) << folder.Log();
        }
        EXPECT_EQ(ReadFile(folder.settings()), kPlayersFile);
        EXPECT_FALSE(Exists(folder.temporary()));
        EXPECT_EQ(s.musicVolume, 20);
        EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Saved);
        EXPECT_TRUE(store.notice().empty());
        EXPECT_EQ(json::parse(ReadFile(folder.settings()))["sound"]["music_volume"], 20);
    }
}

TEST(SettingsStore, AFileThatDoesNotParseIsAnnouncedBeforeTheSaveStartsItAfresh) {
    const std::string cases[] = {
        // A number beyond the double range: the JSON library refuses the whole document.
        "{\"sound\": {\"music_volume\": 55}, \"client\": {\"scale\": 1e309}}",
        // "Çağrı" as a game writes it in code page 1254: bytes that are not UTF-8.
        "{\"sound\": {\"music_volume\": 55}, \"client\": {\"name\": \"\xC7" "a\xF0r\xFD\"}}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Folder folder("store-unparsable");
        WriteFile(folder.settings(), text);
        SettingsStore store(folder.settings());
        GameSettings s = store.Load();
        EXPECT_EQ(s, GameSettings{});
        // Told before anything writes it.
        EXPECT_FALSE(store.notice().failure);
        EXPECT_NE(store.notice().text.find("settings.json.bak"), std::string::npos) << store.notice().text;
        EXPECT_NE(store.notice().text.find("baştan oluşturulur"), std::string::npos);
        EXPECT_FALSE(store.notice().brief.empty());
        EXPECT_EQ(folder.LogCount("is not a readable JSON object; the defaults are shown"), 1) << folder.Log();
        EXPECT_EQ(ReadFile(folder.settings()), text);

        s.musicVolume = 33;
        EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Saved);
        EXPECT_EQ(ReadFile(folder.backup()), text);
        EXPECT_EQ(json::parse(ReadFile(folder.settings()))["sound"]["music_volume"], 33);
        EXPECT_TRUE(store.notice().empty()) << "until the next successful save";
    }
}

TEST(SettingsStore, AFileAboveTheBoundIsNotReadAndNeverWrittenOver) {
    Folder folder("store-large");
    // A large array, as a runaway writer leaves: just past the bound is enough.
    std::string big = "[";
    while (big.size() <= kMaxSettingsFileBytes) big += "12345678,";
    big += "0]";
    WriteFile(folder.settings(), big);
    SettingsStore store(folder.settings());
    GameSettings s = store.Load();
    EXPECT_EQ(s, GameSettings{});
    EXPECT_FALSE(store.WasAbsent());
    EXPECT_NE(store.notice().text.find("çok büyük"), std::string::npos) << store.notice().text;
    EXPECT_EQ(folder.LogCount("is larger than 1048576 bytes; not read"), 1) << folder.Log();
    s.musicVolume = 10;
    EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Failed);
    EXPECT_TRUE(store.notice().failure);
    EXPECT_TRUE(ReadFile(folder.settings()) == big) << "left as it was";
    EXPECT_FALSE(Exists(folder.backup()));
    EXPECT_FALSE(Exists(folder.temporary()));

    // The game writes a file of sensible size again: the next save shows it first.
    WriteFile(folder.settings(), kPlayersFile);
    EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Reloaded);
    ExpectPlayersValues(s);
    EXPECT_EQ(ReadFile(folder.settings()), kPlayersFile);
}

TEST(SettingsStore, AValueInTheWayOfTheLaunchersKeysStaysAndTheSaveFailsOpenly) {
    const struct {
        const char* text;
        const char* member;
    } cases[] = {
        {"{\"graphics\": 5, \"sound\": {\"music_volume\": 55}}", "graphics"},
        {"{\"sound\": [1], \"graphics\": {\"msaa\": 2}}", "sound"},
        {"{\"viewport\": \"fullscreen\"}", "viewport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Folder folder("store-blocked");
        WriteFile(folder.settings(), c.text);
        SettingsStore store(folder.settings());
        GameSettings s = store.Load();
        // Told at start, naming what is in the way.
        EXPECT_NE(store.notice().text.find(std::string("\"") + c.member + "\""), std::string::npos)
            << store.notice().text;
        EXPECT_FALSE(store.notice().failure);
        EXPECT_EQ(folder.LogCount(std::string("holds a value under \"") + c.member + "\" that is not an object"), 1)
            << folder.Log();
        s.musicVolume = 12;
        EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Failed);
        EXPECT_TRUE(store.notice().failure);
        EXPECT_NE(store.notice().text.find(c.member), std::string::npos);
        EXPECT_EQ(ReadFile(folder.settings()), c.text);
        EXPECT_FALSE(Exists(folder.temporary()));
        EXPECT_EQ(folder.LogCount("not saved"), 1) << folder.Log();
    }
}

TEST(SettingsStore, AFolderNamedLikeTheFileFailsEveryTime) {
    Folder folder("store-folder");
    std::filesystem::create_directory(folder.settings());
    SettingsStore store(folder.settings());
    GameSettings s = store.Load();
    EXPECT_FALSE(store.WasAbsent());
    EXPECT_NE(store.notice().text.find("klasör"), std::string::npos);
    EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Failed);
    EXPECT_TRUE(store.notice().failure);
    EXPECT_NE(store.notice().text.find("klasör"), std::string::npos);
    EXPECT_EQ(folder.LogCount("is a folder; not saved"), 1) << folder.Log();
    EXPECT_TRUE(std::filesystem::is_directory(folder.settings()));
}

TEST(SettingsStore, ASaveThatCannotWriteTheNewFileFails) {
    Folder folder("store-notmp");
    WriteFile(folder.settings(), kPlayersFile);
    std::filesystem::create_directory(folder.temporary());  // in the way of the new text
    SettingsStore store(folder.settings());
    GameSettings s = store.Load();
    EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Failed);
    EXPECT_TRUE(store.notice().failure);
    EXPECT_NE(store.notice().text.find("settings.json.tmp"), std::string::npos);
    EXPECT_EQ(ReadFile(folder.settings()), kPlayersFile);
    EXPECT_EQ(folder.LogCount("could not be written in full; not saved"), 1) << folder.Log();
}

// What the file holds at the save against what the window was shown: every other
// settings than the window's are shown first, never written over.
TEST(SettingsStore, ASaveShowsSettingsTheFileGainedSinceTheyWereShown) {
    const struct {
        const char* name;
        const char* atLoad;  // null: no file
        const char* atSave;  // null: no file
        SettingsSaveOutcome outcome;
    } cases[] = {
        {"created by the game", nullptr, kPlayersFile, SettingsSaveOutcome::Reloaded},
        {"filled by the game", "", kPlayersFile, SettingsSaveOutcome::Reloaded},
        {"repaired by the game", "{oops", kPlayersFile, SettingsSaveOutcome::Reloaded},
        {"broken since", kPlayersFile, "{oops", SettingsSaveOutcome::Reloaded},
        {"rewritten by the game", "{\"sound\": {\"music_volume\": 1}}", kPlayersFile, SettingsSaveOutcome::Saved},
        {"removed since", kPlayersFile, nullptr, SettingsSaveOutcome::Saved},
        {"emptied since", kPlayersFile, "", SettingsSaveOutcome::Saved},
        {"still missing", nullptr, nullptr, SettingsSaveOutcome::Saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder("store-changed");
        if (c.atLoad != nullptr) WriteFile(folder.settings(), c.atLoad);
        SettingsStore store(folder.settings());
        GameSettings s = store.Load();
        EXPECT_EQ(store.WasAbsent(), c.atLoad == nullptr);
        std::error_code ec;
        std::filesystem::remove(folder.settings(), ec);
        if (c.atSave != nullptr) WriteFile(folder.settings(), c.atSave);
        s.sfxVolume = 5;
        EXPECT_EQ(store.Save(s), c.outcome);
        if (c.outcome == SettingsSaveOutcome::Reloaded) {
            EXPECT_EQ(ReadFile(folder.settings()), c.atSave) << "nothing written";
            EXPECT_NE(store.notice().text.find("hiçbir şey kaydedilmedi"), std::string::npos) << store.notice().text;
            EXPECT_EQ(s.sfxVolume, 80) << "the file's value replaced the unsaved edit";
            EXPECT_EQ(store.Save(s), SettingsSaveOutcome::Saved) << "the next save writes what is shown";
        } else {
            EXPECT_EQ(json::parse(ReadFile(folder.settings()))["sound"]["sfx_volume"], 5);
            EXPECT_TRUE(store.notice().empty());
        }
    }
}

// The frame loop's side: a save that loaded the file's values shows them with the adapter
// and display mode they name, and the screen gets the notice.
TEST(SettingsStore, TheScreenShowsReloadedSettingsWithTheirAdapterAndMode) {
    Folder folder("store-screen");
    WriteFile(folder.settings(), "{\"graphics\": {\"gpu_luid\": \"0000000000002222\"}, "
                                 "\"viewport\": {\"width\": 1280, \"height\": 720}, \"sound\": {\"music_volume\": 55}}");
    SettingsStore store(folder.settings());
    UiState ui;
    ui.gpuNames = {"Otomatik (Varsayılan)", "A", "B"};
    ui.gpuLuids = {"", "0000000000001111", "0000000000002222"};
    ui.gpuSupportsD3D12 = {1, 1, 1};
    ui.displayModes = {{1280, 720, "1280 x 720"}, {1920, 1080, "1920 x 1080"}};
    {
        HeldFile game(folder.settings());
        ASSERT_TRUE(game.held());
        ShowLoadedSettings(ui, store.Load());
        ui.settingsNotice = store.notice();
    }
    EXPECT_EQ(ui.selectedGpu, 0);
    EXPECT_EQ(ui.settings.displayModeIndex, 1) << "no size read: the last mode";
    EXPECT_FALSE(ui.settingsNotice.empty());

    SaveShownSettings(ui, store);
    EXPECT_EQ(ui.settings.musicVolume, 55);
    EXPECT_EQ(ui.selectedGpu, 2);
    EXPECT_EQ(ui.settings.displayModeIndex, 0);
    EXPECT_EQ(ui.settings.width, 1280);
    EXPECT_NE(ui.settingsNotice.text.find("yeniden okundu"), std::string::npos);

    SaveShownSettings(ui, store);
    EXPECT_TRUE(ui.settingsNotice.empty());
    EXPECT_EQ(json::parse(ReadFile(folder.settings()))["graphics"]["gpu_luid"], "0000000000002222");
}

}  // namespace launcher
