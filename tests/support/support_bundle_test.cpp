// The support-bundle job against test installations: real files, real zlib, the real
// system report, and the archives read back by Python's zipfile on the host.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "screen/format.h"
#include "support/report_files.h"
#include "support/support_bundle.h"
#include "support/system_report.h"
#include "testkit/child_run.h"
#include "testkit/host_zip.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kBase = 1700000000;  // 2023-11-14 22:13:20 UTC
// The settings text that Installation writes spells this same token out again inside a raw string.
// Change both together, or the search for it in the finished archive no longer covers the settings
// copy.
constexpr const char* kToken = "TOKEN-7f3a9c2e51";

// The time is set after the bytes, because writing would move the last-write time to now. The
// lists of newest files are sorted by that time, so their expected order rests on it. No test
// creates the engine or crash folders itself; WriteFile is relied on for the parents.
void MakeFile(const fs::path& path, std::string_view bytes, std::int64_t writtenAt) {
    WriteFile(path, bytes);
    SetLastWriteTime(path, writtenAt);
}

// A file of zeros of the given size, made without writing them.
void MakeLargeFile(const fs::path& path, std::uint64_t size, std::int64_t writtenAt) {
    // Unlike MakeFile, this needs the parent folder to exist already: CreateFileW makes the file
    // only. The share mode of 0 keeps every other open out until the handle is closed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // Moving the pointer past the end and then setting the end there extends the file, and NTFS
    // reads the new range back as zeros. The two calls belong together in this order: SetEndOfFile
    // cuts or extends at the current pointer.
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    // Closed before the time is set, since this handle shares nothing and a second open of the
    // path would fail while it lives.
    CloseHandle(file);
    SetLastWriteTime(path, writtenAt);
}

// Sets or (with an empty value) removes an environment variable for the test's span.
class ScopedEnvironment {
public:
    // The name is kept as a pointer, not copied, so it must outlive the object; a string literal
    // does.
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
        if (const wchar_t* old = _wgetenv(name)) {
            hadValue_ = true;
            // Copied before the variable is changed, because the pointer from _wgetenv leads into
            // the environment table that _wputenv_s may rewrite.
            old_ = old;
        }
        _wputenv_s(name, value.c_str());
    }
    ~ScopedEnvironment() { _wputenv_s(name_, hadValue_ ? old_.c_str() : L""); }

private:
    const wchar_t* name_;
    bool hadValue_ = false;
    std::wstring old_;
};

// Returns bare names in no promised order, subfolders included. A folder that does not exist gives
// an empty list through the error code instead of an exception, so an "is empty" check alone does
// not show that the folder is there.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path().filename());
    return files;
}

// A test installation with something of every kind the bundle takes.
struct Installation {
    // The declaration order matters: root and desktop are built from scratch, and logs from root,
    // as members are initialised from top to bottom.
    ScratchDir scratch{"bundle"};
    fs::path root = scratch / L"Game";
    fs::path desktop = scratch / L"Desktop";
    fs::path logs = root / L"engine" / L"launcher";

    Installation() {
        // The Desktop gets no file, so it has to be made explicitly; the other folders come into
        // being with the files written below them.
        fs::create_directories(desktop);
        const fs::path engine = root / L"engine";
        // The logs are one minute apart, so client_24 is the newest at kBase + 1440 and client_00
        // the oldest at kBase. A limit of 20 therefore keeps 24 down to 05.
        for (int i = 0; i < 25; ++i)
            MakeFile(engine / fmt::format("client_{:02}.log", i), fmt::format("log {}\n", i), kBase + i * 60);
        // The times fall in an order that sorting by name would not give: engine.log.old would
        // come before engine.old by name, but is third by time. A list in this order was sorted by
        // time.
        MakeFile(engine / L"engine.old", "e0", kBase - 100);
        MakeFile(engine / L"engine2.old", "e2", kBase - 200);
        MakeFile(engine / L"engine.log.old", "el", kBase - 300);
        MakeFile(engine / L"engine3.old", "e3", kBase - 400);
        MakeFile(engine / L"engine4.old", "e4", kBase - 500);  // the fifth: left out
        // Newer than all the engine*.old files, so it would come first if the job looked at the
        // extension alone; its name does not begin with "engine", and it must stay out.
        MakeFile(engine / L"crash.old", "c", kBase);
        MakeFile(engine / L"game.LOG", "upper case", kBase);
        // Twelve files for a limit of ten: 11 down to 02 are expected in the archive, 01 and 00
        // are left out.
        for (int i = 0; i < 12; ++i)
            MakeFile(engine / L"crash" / fmt::format("breadcrumbs_{:02}.bin", i), std::string(16, static_cast<char>(i)),
                     kBase + i);
        // This one has the right extension with the wrong prefix, and the next the right prefix
        // with the wrong extension. Neither may be taken, so both parts of the name have to be
        // checked.
        MakeFile(engine / L"crash" / L"other.bin", "x", kBase);
        MakeFile(engine / L"crash" / L"breadcrumbs.txt", "x", kBase);
        MakeFile(engine / L"crash" / L"dump.dmp", "dump", kBase);
        // Five files for a limit of four: launcher4 down to launcher1 are expected, launcher0 is
        // left out.
        for (int i = 0; i < 5; ++i) MakeFile(logs / fmt::format("launcher{}.log", i), "launcher line\n", kBase + i);
        MakeFile(root / L"keymap.json", "{\"jump\": \"space\"}", kBase);
        // The secrets sit at different depths on purpose: an account list under login, a token one
        // level down, a session id in an object inside an array, and a secret name whose whole
        // value is an object. No test looks at this file's time, so it is written without one.
        WriteFile(root / L"settings.json", R"({
  "login": {"accounts": [{"name": "oyuncu", "password": "hunter2"}], "remember": true, "last_user": "oyuncu"},
  "launcher": {"launch_token": "TOKEN-7f3a9c2e51", "download_kbps": 0},
  "graphics": {"api": "dx12", "names": ["\u00e7ift", {"SessionId": "abc", "quality": 3}]},
  "AuthCookie": {"deep": 1}
})");
    }

    SupportBundleRequest Request() const {
        SupportBundleRequest r;
        r.installRoot = root;
        r.launcherVersion = "1.0.0";
        r.clientBuild = "sample 1.0";
        r.displaysText = "  #0 Display1 (primary)\n";
        return r;
    }

    // The Desktop is passed in, so that the archive lands in the scratch folder or wherever a test
    // wants the job to fail, and not on the real Desktop.
    SupportBundleResult Build(const fs::path& desktopFolder) const {
        return BuildSupportBundleWithDesktop(Request(), logs, desktopFolder);
    }
};

// Keeps the order of the archive, which is what lets the tests compare whole lists and so check
// newest first, the limits and the absence of extra files in one step.
std::vector<std::string> NamesWithPrefix(const HostZip& zip, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : zip.entries)
        if (e.name.rfind(prefix, 0) == 0) names.push_back(e.name);
    return names;
}

// Built with the job's own AppendContentsLine, so the expected lines follow its layout. The layout
// itself is checked against spelled-out text in ListingRules.
std::string ContentsLine(std::string_view name, std::string_view status) {
    std::string line;
    AppendContentsLine(line, name, status);
    return line;
}

bool NoPartialFileIn(const fs::path& folder) {
    for (const auto& name : FilesIn(folder))
        if (name.extension() == L".partial") return false;
    return true;
}

}  // namespace

TEST(SupportBundle, ArchiveWithEveryKindOfEntry) {
    Installation inst;
    // Must be set before the archive is built, and is declared after the installation, so the old
    // value is back before the scratch folder goes away.
    ScopedEnvironment programData(L"ProgramData", (inst.scratch / L"ProgramData").native());
    MakeFile(inst.scratch / L"ProgramData" / L"Tarnel" / L"client.log", "programdata log", kBase);
    MakeFile(inst.scratch / L"ProgramData" / L"Tarnel" / L"engine_crash.old", "older", kBase);
    // Older than engine4.old and all 25 client logs, so it falls outside the 20 newest and must
    // appear neither in the archive nor in the table of contents.
    MakeFile(inst.root / L"engine" / L"empty.log", "", kBase - 1000);

    const SupportBundleResult result = inst.Build(inst.desktop);
    ASSERT_EQ(result.error, "");
    ASSERT_FALSE(result.zipPath.empty());
    EXPECT_EQ(result.zipPath.parent_path(), inst.desktop);
    EXPECT_TRUE(
        std::regex_match(PathToUtf8(result.zipPath.filename()), std::regex(R"(Tarnel_Destek_\d{8}_\d{6}\.zip)")));
    EXPECT_TRUE(NoPartialFileIn(inst.desktop));
    EXPECT_TRUE(fs::is_directory(inst.root / L"support"));  // made even when the Desktop took the archive
    EXPECT_TRUE(FilesIn(inst.root / L"support").empty());

    const HostZip zip = ReadZipOnHost(result.zipPath);
    ASSERT_TRUE(zip.read) << zip.error;
    // Newest first: the 20 newest of 25 logs (the empty one is the oldest of all).
    std::vector<std::string> expectedLogs;
    for (int i = 24; i >= 5; --i) expectedLogs.push_back(fmt::format("logs/engine/client_{:02}.log", i));
    for (const char* old : {"engine.old", "engine2.old", "engine.log.old", "engine3.old"})
        expectedLogs.push_back(std::string("logs/engine/") + old);
    // Comparing the whole list also shows that the .log files come before the .old ones and that
    // crash.old, game.LOG and engine4.old are absent.
    EXPECT_EQ(NamesWithPrefix(zip, "logs/engine/"), expectedLogs);
    EXPECT_EQ(
        NamesWithPrefix(zip, "logs/engine_programdata/"),
        (std::vector<std::string>{"logs/engine_programdata/client.log", "logs/engine_programdata/engine_crash.old"}));
    EXPECT_EQ(NamesWithPrefix(zip, "logs/launcher/"),
              (std::vector<std::string>{"logs/launcher/launcher4.log", "logs/launcher/launcher3.log",
                                        "logs/launcher/launcher2.log", "logs/launcher/launcher1.log"}));
    std::vector<std::string> crumbs;
    for (int i = 11; i >= 2; --i) crumbs.push_back(fmt::format("crash/breadcrumbs_{:02}.bin", i));
    EXPECT_EQ(NamesWithPrefix(zip, "crash/"), crumbs);
    // Stops the test before the indexes below: the size is unsigned, so last - 3 would wrap round
    // to a huge index in an archive of fewer than three entries.
    ASSERT_GE(zip.entries.size(), 3u);
    const auto last = zip.entries.size();
    EXPECT_EQ(zip.entries[last - 3].name, "settings.json");
    EXPECT_EQ(zip.entries[last - 2].name, "keymap.json");
    EXPECT_EQ(zip.entries[last - 1].name, "system_info.txt");
    // 20 client logs, 4 old engine logs, 2 from ProgramData, 4 launcher logs, 10 breadcrumbs and
    // the 3 closing entries make 43. The total catches an entry under a path that no prefix above
    // covers.
    EXPECT_EQ(zip.entries.size(), 20u + 4 + 2 + 4 + 10 + 3);

    // File entries keep the file's bytes and time.
    const HostZipEntry* newest = zip.Find("logs/engine/client_24.log");
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->data, "log 24\n");
    std::tm local{};
    // 1700001440, which is 22:37:20 UTC. A ZIP entry holds local time in steps of two seconds,
    // hence the conversion to local time here and the seconds rounded down to an even number
    // below.
    const __time64_t written = kBase + 24 * 60;
    _localtime64_s(&local, &written);
    EXPECT_EQ(
        std::vector<int>({newest->year, newest->month, newest->day, newest->hour, newest->minute, newest->second}),
        std::vector<int>({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec / 2 * 2}));
    EXPECT_EQ(zip.Find("keymap.json")->data, "{\"jump\": \"space\"}");

    // The settings copy: no accounts, every secret-named value redacted, the rest as it was.
    const std::string copy = zip.Find("settings.json")->data;
    EXPECT_NE(copy.back(), '\n');
    EXPECT_NE(copy.find("\"\xC3\xA7"
                        "ift\""),
              std::string::npos);  // written as UTF-8
    // Compared as parsed documents, so spacing and the order of keys do not count here; the exact
    // text of a copy is checked in SettingsCopyRules.
    const json settings = json::parse(copy);
    EXPECT_EQ(settings, json::parse(R"({
  "login": {"remember": true, "last_user": "oyuncu"},
  "launcher": {"launch_token": "[redacted]", "download_kbps": 0},
  "graphics": {"api": "dx12", "names": ["\u00e7ift", {"SessionId": "[redacted]", "quality": 3}]},
  "AuthCookie": "[redacted]"
})"));

    // The table of contents ends the report and names every file tried, with its size.
    const std::string info = zip.Find("system_info.txt")->data;
    EXPECT_EQ(info.rfind("Support bundle\n", 0), 0u);
    EXPECT_NE(info.find("  Client build          sample 1.0\n"), std::string::npos);
    EXPECT_NE(info.find("\n[Displays]\n  #0 Display1 (primary)\n\n[Runtimes]\n"), std::string::npos);
    const auto contentsAt = info.find("\n[Bundle contents]\n");
    ASSERT_NE(contentsAt, std::string::npos);
    // 19 is the length of the heading searched for above: 17 characters from bracket to bracket
    // and a line feed on each side. What is left starts with the first listed file.
    const std::string contents = info.substr(contentsAt + 19);
    // Position 0 ties this to the very first line, so the table follows the order of the archive.
    // "log 24" and its line feed are 7 bytes.
    EXPECT_EQ(contents.rfind(ContentsLine("logs/engine/client_24.log", "7.00B"), 0), 0u) << contents;
    EXPECT_NE(contents.find(ContentsLine("logs/engine/engine.old", "2.00B")), std::string::npos);
    // The size listed is that of the redacted copy, not of the settings file on disk.
    EXPECT_NE(contents.find(ContentsLine("settings.json", FormatBytes(copy.size()))), std::string::npos);
    EXPECT_NE(contents.find(ContentsLine("keymap.json", "17.00B")), std::string::npos);
    EXPECT_EQ(contents.find("empty.log"), std::string::npos);  // the 26th log
    EXPECT_EQ(contents.find("system_info.txt"), std::string::npos);
    EXPECT_NE(info.find("  dump.dmp "), std::string::npos);  // listed only
    EXPECT_EQ(zip.Find("crash/dump.dmp"), nullptr);
}

TEST(SupportBundle, TheLaunchTokenAndTheAccountsNeverReachTheBundle) {
    Installation inst;
    // A client started as the launcher starts it, recording its command line in the folder.
    const fs::path game = inst.root / L"Game.exe";
    fs::copy_file(BuildDir() / L"sample" / L"Game.exe", game);
    // The token is on the command line of a live process, and the client lingers so that it is
    // still running when the system report is made.
    Process client =
        Process::Start(Quote(game.native()) + L" --token=" + Utf8ToWide(kToken) + L" --linger=60", inst.root);
    // The file appears once the client has run far enough to write its record. Building earlier
    // could miss both the record and the running process, and the search below would prove less.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(inst.root / L"game_runs.txt"); }, 20s));

    const SupportBundleResult result = inst.Build(inst.desktop);
    ASSERT_EQ(result.error, "");
    const HostZip zip = ReadZipOnHost(result.zipPath);
    ASSERT_TRUE(zip.read) << zip.error;
    for (const HostZipEntry& e : zip.entries) {
        // Without its data an entry would pass the searches below unread, so missing data ends the
        // test.
        ASSERT_TRUE(e.hasData) << e.name;
        EXPECT_EQ(e.data.find(kToken), std::string::npos) << e.name;
        EXPECT_EQ(e.data.find("hunter2"), std::string::npos) << e.name;
    }
    // Shows that the report did see the running client, so the token was within its reach and
    // still stayed out.
    EXPECT_NE(zip.Find("system_info.txt")->data.find("  Client running        yes (Game.exe)\n"), std::string::npos);
}

TEST(SupportBundle, SettingsCopyRules) {
    struct Case {
        const char* text;
        const char* copy;  // null: not copied
    };
    // Only a strict JSON object is copied: arrays, bare strings, comments, trailing commas and
    // empty text are refused. Accounts are dropped just from an object named login at the top
    // level; a login that is a string, or one deeper down, stays as it was.
    const Case cases[] = {
        {"[1, 2]", nullptr},
        {"{ not json", nullptr},
        {"{\"a\": 1} // note", nullptr},
        {"{\"a\": 1,}", nullptr},
        {"\"text\"", nullptr},
        {"", nullptr},
        {R"({"login": "plain"})", "{\n  \"login\": \"plain\"\n}"},
        {R"({"login": {"accounts": {"x": 1}}})", "{\n  \"login\": {}\n}"},
        {R"({"accounts": [1], "x": {"login": {"accounts": 2}}})",
         "{\n  \"accounts\": [\n    1\n  ],\n  \"x\": {\n    \"login\": {\n      \"accounts\": 2\n    }\n  }\n}"},
    };
    for (const Case& c : cases) {
        std::string copy;
        const bool copied = RedactedSettingsCopy(c.text, copy);
        // An assertion that ends the test, because the comparison below must not be reached with a
        // null expected text.
        ASSERT_EQ(copied, c.copy != nullptr) << c.text;
        if (copied) {
            EXPECT_EQ(copy, c.copy);
        }
    }

    std::string secrets;
    // The value is replaced whatever its type: number, string, object, array or null. The names
    // match on a part of them, so "secretary" and "token_count" are redacted too; the rule prefers
    // hiding a harmless value to letting a secret through.
    ASSERT_TRUE(RedactedSettingsCopy(R"({"PassWord": 5, "api_key": "k", "ApiKey": "k", "oauth": {"a": 1},
        "user_credentials": [1], "cookies": null, "secretary": "s", "passwd": "p", "graphics": {"token_count": 1},
        "sound": {"volume": 3}})",
                                     secrets));
    const json redacted = json::parse(secrets);
    for (const char* key :
         {"PassWord", "api_key", "ApiKey", "oauth", "user_credentials", "cookies", "secretary", "passwd"})
        EXPECT_EQ(redacted[key], "[redacted]") << key;
    EXPECT_EQ(redacted["graphics"]["token_count"], "[redacted]");
    EXPECT_EQ(redacted["sound"]["volume"], 3);

    // Short and Turkish names, at any depth and in any case; "pass" only as a word.
    std::string turkish;
    ASSERT_TRUE(RedactedSettingsCopy(R"({"login": {"pass": "p1", "Pwd": "p2", "\u015eifre": "p3"},
        "servers": [{"host": "a", "parola": "p4", "SIFRE": "p5", "\u015e\u0130FRE": "p6"}],
        "deep": {"deeper": {"user_pass": "p7", "userPass": "p8", "PASS": "p9", "sifreler": ["p10"]}},
        "graphics": {"shadow_passes": 2, "renderPasses": 3, "bypass": true, "compass": 1, "passive": 0}})",
                                     turkish));
    const json t = json::parse(turkish);
    for (const json::json_pointer& at :
         {"/login/pass"_json_pointer, "/login/Pwd"_json_pointer, "/login/\u015eifre"_json_pointer,
          "/servers/0/parola"_json_pointer, "/servers/0/SIFRE"_json_pointer,
          "/servers/0/\u015e\u0130FRE"_json_pointer, "/deep/deeper/user_pass"_json_pointer,
          "/deep/deeper/userPass"_json_pointer, "/deep/deeper/PASS"_json_pointer,
          "/deep/deeper/sifreler"_json_pointer})
        EXPECT_EQ(t.at(at), "[redacted]") << at.to_string();
    EXPECT_EQ(t["servers"][0]["host"], "a");
    // None of these holds "pass" as a word of its own: "shadow_passes" splits into "shadow" and
    // "passes", and "bypass" does not split at all. Redacting them would hide graphics options
    // that support needs to read.
    EXPECT_EQ(t["graphics"], json::parse(R"({"shadow_passes": 2, "renderPasses": 3, "bypass": true, "compass": 1,
        "passive": 0})"));

    // Nesting: as deep as the limit is copied; deeper, or hostile, is not (and does not crash).
    auto nested = [](int depth) {
        std::string text = "{\"a\": ";
        // Starts at 1 because the outer object is the first level: nested(1) is {"a": 1} and
        // nested(3) is {"a": [[1]]}.
        for (int i = 1; i < depth; ++i) text += "[";
        text += "1";
        for (int i = 1; i < depth; ++i) text += "]";
        return text + "}";
    };
    std::string copy;
    EXPECT_TRUE(RedactedSettingsCopy(nested(kDeepestSettingsNesting), copy));
    // One level past the limit, so that together with the line above the exact boundary is fixed
    // and not just some limit nearby.
    EXPECT_FALSE(RedactedSettingsCopy(nested(kDeepestSettingsNesting + 1), copy));
    EXPECT_FALSE(RedactedSettingsCopy(nested(200000), copy));
    // As deep as the case before but never closed, so the text is malformed as well; it must be
    // refused without using up the stack.
    EXPECT_FALSE(RedactedSettingsCopy("{\"a\": " + std::string(200000, '['), copy));
}

TEST(SupportBundle, SecretKeyNames) {
    struct Case {
        const char* key;
        bool secret;
    };
    // A word ends at an underscore, a dot, a digit or a change of case, so "XMLPass" gives "XML"
    // and "Pass", while "passage" stays one word. "sifre" and "parola" also count inside longer
    // words, as in "oturumParolasi". Some literals are split because a hex escape takes in every
    // hex digit that follows: without the gap, the F of "FRE" or the e of "ehir" would become part
    // of the byte before it.
    const Case cases[] = {
        {"password", true},         {"PASSWORD", true},       {"db_passwd", true},
        {"pass", true},             {"Pass", true},           {"user_pass", true},
        {"userPass", true},         {"XMLPass", true},        {"pass2", true},
        {"PassPhrase", true},       {"pass.word", true},      {"pwd", true},
        {"dbPwd", true},            {"PWD_HASH", true},       {"sifre", true},
        {"\xC5\x9Fifre", true},     {"\xC5\x9E\xC4\xB0" "FRE", true},  // şifre, ŞİFRE
        {"SIFRE", true},            {"\xC5\x9E\xC4\xB1" "fre", true},  // Şıfre
        {"\xC5\x9Fi\xCC\x87" "fre", true},                             // ş, i and a combining dot
        {"hesap_\xC5\x9Fifresi", true}, {"parola", true},    {"PAROLA", true},
        {"oturumParolasi", true},   {"token", true},          {"api_key", true},
        {"passes", false},          {"shadow_passes", false}, {"renderPasses", false},
        {"passive", false},         {"bypass", false},        {"compass", false},
        {"multipass", false},       {"passage", false},       {"volume", false},
        {"\xC5\x9E" "ehir", false},    {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSecretSettingsKey(c.key), c.secret) << c.key;
}

TEST(SupportBundle, SettingsAndKeymapStatuses) {
    struct Case {
        const char* settings;  // null: no file
        const char* line;
    };
    const Case cases[] = {
        {nullptr, "missing"},
        {"[1, 2]", "skipped, unparsable"},
        {"{\"graphics\":", "skipped, unparsable"},
    };
    for (const Case& c : cases) {
        Installation inst;
        // The installation comes with both files, so they are removed first and each case puts
        // back only what it needs.
        fs::remove(inst.root / L"settings.json");
        fs::remove(inst.root / L"keymap.json");
        if (c.settings != nullptr) WriteFile(inst.root / L"settings.json", c.settings);
        const SupportBundleResult result = inst.Build(inst.desktop);
        ASSERT_EQ(result.error, "");
        const HostZip zip = ReadZipOnHost(result.zipPath);
        ASSERT_TRUE(zip.read) << zip.error;
        EXPECT_EQ(zip.Find("settings.json"), nullptr);
        EXPECT_EQ(zip.Find("keymap.json"), nullptr);
        const std::string info = zip.Find("system_info.txt")->data;
        EXPECT_NE(info.find(ContentsLine("settings.json", c.line)), std::string::npos) << info;
        EXPECT_EQ(info.find("keymap.json"), std::string::npos);  // a missing key map gets no line
    }
}

TEST(SupportBundle, SizeLimits) {
    Installation inst;
    const fs::path engine = inst.root / L"engine";
    // Over the limit for one file, so it is skipped. It must not use up any of the total either,
    // or the fourth of the full files below would no longer fit.
    MakeLargeFile(engine / L"huge.log", 70ull << 20, kBase + 5000);  // the newest
    for (int i = 0; i < 4; ++i)
        MakeLargeFile(engine / fmt::format("full_{}.log", i), kLargestBundledFile, kBase + 4000 - i);

    const SupportBundleResult result = inst.Build(inst.desktop);
    ASSERT_EQ(result.error, "");
    const HostZip zip = ReadZipOnHost(result.zipPath, 1 << 16);
    ASSERT_TRUE(zip.read) << zip.error;
    const std::string info = zip.Find("system_info.txt")->data;
    EXPECT_NE(info.find(ContentsLine("logs/engine/huge.log", "skipped, too large (70.00MB)")), std::string::npos)
        << info;
    // A file of exactly 64 MiB is taken, and four of them fill the whole allowance.
    for (int i = 0; i < 4; ++i) {
        const HostZipEntry* full = zip.Find(fmt::format("logs/engine/full_{}.log", i));
        ASSERT_NE(full, nullptr) << i;
        EXPECT_EQ(full->size, kLargestBundledFile);
        // Method 8 is deflate; 0 would mean the bytes were stored uncompressed.
        EXPECT_EQ(full->method, 8);
    }
    // Only 7 bytes, yet skipped: the four full files are newer, at about kBase + 4000 against
    // kBase + 1440, so they come first and leave nothing of the total. The status is the same as
    // for a file too large by itself.
    EXPECT_NE(info.find(ContentsLine("logs/engine/client_24.log", "skipped, too large (7.00B)")), std::string::npos);
    EXPECT_EQ(zip.Find("logs/engine/client_24.log"), nullptr);
    // The settings copy is not held to the allowance.
    EXPECT_NE(zip.Find("settings.json"), nullptr);
}

// Both files are a few KiB of options; one far beyond that is broken, and is listed with
// its size instead of being copied (or, for the settings, parsed).
TEST(SupportBundle, SettingsAndKeymapAboveTheirBoundAreListedNotCopied) {
    // Makes a valid document of exactly the given size: 7 characters up to the opening quote, then
    // size - 9 letters, then 2 to close. The size must be at least 9, or the subtraction wraps
    // round.
    const auto document = [](std::uint64_t size) {
        std::string text = "{\"a\": \"";
        text += std::string(static_cast<std::size_t>(size) - text.size() - 2, 'x');
        return text + "\"}";
    };
    // One byte over the bound and exactly on it, so an off-by-one in either direction fails.
    for (const std::uint64_t size : {kLargestBundledConfigFile + 1, kLargestBundledConfigFile}) {
        Installation inst;
        WriteFile(inst.root / L"settings.json", document(size));
        WriteFile(inst.root / L"keymap.json", document(size));
        const SupportBundleResult result = inst.Build(inst.desktop);
        ASSERT_EQ(result.error, "");
        const HostZip zip = ReadZipOnHost(result.zipPath, 2 * kLargestBundledConfigFile);
        ASSERT_TRUE(zip.read) << zip.error;
        const std::string info = zip.Find("system_info.txt")->data;
        if (size > kLargestBundledConfigFile) {
            EXPECT_EQ(zip.Find("settings.json"), nullptr);
            EXPECT_EQ(zip.Find("keymap.json"), nullptr);
            const std::string status = "skipped, too large (" + FormatBytes(size) + ")";
            EXPECT_NE(info.find(ContentsLine("settings.json", status)), std::string::npos) << info;
            EXPECT_NE(info.find(ContentsLine("keymap.json", status)), std::string::npos) << info;
        } else {
            ASSERT_NE(zip.Find("settings.json"), nullptr);
            // The settings are parsed and written out anew, so their file size may change and the
            // length of the value is compared; the key map is copied as it is and keeps its size.
            EXPECT_EQ(json::parse(zip.Find("settings.json")->data)["a"].get<std::string>().size(), size - 9);
            ASSERT_NE(zip.Find("keymap.json"), nullptr);
            EXPECT_EQ(zip.Find("keymap.json")->size, size);
        }
    }
}

// A log that grows (or shrinks) between the check of its size and its read is taken only
// as far as the check allowed, so neither limit is passed: the file here flips between
// the size allowed and twice that, as fast as it can, while it is added again and again.
TEST(SupportBundle, AFileThatGrowsAfterItsCheckIsReadOnlyAsFarAsAllowed) {
    ScratchDir dir("bundle-grow");
    const fs::path log = dir / L"growing.log";
    constexpr std::uint64_t kAllowed = 4096;
    MakeLargeFile(log, kAllowed, kBase);
    // Opened again with full sharing, so that the job can open and read the file while this handle
    // keeps changing its length.
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (std::uint64_t i = 0; !stop.load(); ++i) {
            LARGE_INTEGER end;
            // Even rounds set 8192 bytes, odd rounds 4096. A check may therefore see a size that
            // is allowed and the read that follows find twice as much.
            end.QuadPart = static_cast<LONGLONG>(i % 2 == 0 ? 2 * kAllowed : kAllowed);
            SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
        }
    });

    BundleAttempt attempt(kBase);
    ASSERT_TRUE(attempt.writer.Open(dir / L"grow.zip"));
    int taken = 0;
    int pastTheBound = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t before = attempt.total;
        AddFileToBundle(attempt, log, "logs/growing.log", kAllowed);
        // The total grows only when the file was taken. A round in which the check sees 8192 bytes
        // skips the file and leaves the total alone.
        taken += attempt.total > before ? 1 : 0;
        pastTheBound += attempt.total - before > kAllowed ? 1 : 0;
    }
    // The running total too: a file checked against what is left of it.
    int pastTheTotal = 0;
    for (int i = 0; i < 1000; ++i) {
        // Set anew in each round so that exactly 4096 bytes are left. No limit is passed in the
        // next call, so what remains of the total is what has to hold the file back.
        attempt.total = kLargestBundleTotal - kAllowed;
        AddFileToBundle(attempt, log, "logs/growing.log");
        pastTheTotal += attempt.total > kLargestBundleTotal ? 1 : 0;
    }
    // The order matters: the thread ends only after the flag is set, and it uses the handle until
    // it has been joined.
    stop = true;
    flipper.join();
    CloseHandle(file);
    // If no round had taken the file, the two zero counts below would hold without having tested
    // anything.
    EXPECT_GT(taken, 0);
    EXPECT_EQ(pastTheBound, 0);
    EXPECT_EQ(pastTheTotal, 0);
    EXPECT_TRUE(attempt.writer.Finish());

    std::string bytes;
    WriteFile(dir / L"ten.log", "0123456789");
    // A limit cuts the read short and still counts as success: 4 of the 10 bytes here, all of them
    // under a limit of 100, none under a limit of 0. The string is replaced each time, not added
    // to.
    EXPECT_TRUE(ReadFileToString(dir / L"ten.log", bytes, 4));
    EXPECT_EQ(bytes, "0123");
    EXPECT_TRUE(ReadFileToString(dir / L"ten.log", bytes, 100));
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_TRUE(ReadFileToString(dir / L"ten.log", bytes, 0));
    EXPECT_EQ(bytes, "");
}

TEST(SupportBundle, AFileThatCannotBeReadIsListedAndTheRestTaken) {
    Installation inst;
    // Held open without sharing by "another program": its size can be read, its bytes not.
    HANDLE held =
        CreateFileW((inst.logs / L"launcher4.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const SupportBundleResult result = inst.Build(inst.desktop);
    // Released right after the build and before any assertion can leave the test, so the handle
    // does not outlive it.
    CloseHandle(held);
    ASSERT_EQ(result.error, "");
    const HostZip zip = ReadZipOnHost(result.zipPath);
    ASSERT_TRUE(zip.read) << zip.error;
    const std::string info = zip.Find("system_info.txt")->data;
    EXPECT_NE(info.find(ContentsLine("logs/launcher/launcher4.log", "skipped, unreadable")), std::string::npos) << info;
    EXPECT_EQ(zip.Find("logs/launcher/launcher4.log"), nullptr);
    EXPECT_NE(zip.Find("logs/launcher/launcher3.log"), nullptr);
}

TEST(SupportBundle, ListingRules) {
    Installation inst;
    const fs::path engine = inst.root / L"engine";
    const auto logs = ListNewestFiles(engine, "", L".log", 20);
    ASSERT_EQ(logs.size(), 20u);
    EXPECT_EQ(logs.front().filename(), L"client_24.log");
    EXPECT_EQ(logs.back().filename(), L"client_05.log");
    std::vector<std::wstring> old;
    // The limit of 10 is above the five matches, so engine4.old shows up here. Leaving it out of
    // the archive is the job's own limit of four, not a rule of the listing.
    for (const auto& p : ListNewestFiles(engine, "engine", L".old", 10)) old.push_back(p.filename().native());
    EXPECT_EQ(old, (std::vector<std::wstring>{L"engine.old", L"engine2.old", L"engine.log.old", L"engine3.old",
                                              L"engine4.old"}));
    EXPECT_TRUE(ListNewestFiles(engine / L"missing", "", L".log", 20).empty());
    EXPECT_TRUE(ListNewestFiles(engine, "", L".LOG", 20).size() == 1);  // game.LOG, by its own extension only

    std::string bytes = "left over";
    // The text already in the string has to be gone afterwards, since the read replaces it.
    EXPECT_TRUE(ReadFileToString(engine / L"client_01.log", bytes));
    EXPECT_EQ(bytes, "log 1\n");
    EXPECT_FALSE(ReadFileToString(engine / L"missing.log", bytes));
    MakeFile(engine / L"empty.log", "", kBase);
    // An empty file is a success with no bytes, unlike the missing file above, which is a failure.
    EXPECT_TRUE(ReadFileToString(engine / L"empty.log", bytes));
    EXPECT_EQ(bytes, "");

    // Widths count characters, not bytes; longer names are not cut.
    EXPECT_EQ(ContentsLine("logs/engine/g\xC3\xBCnl\xC3\xBCk.log", "1.00B"),
              "  logs/engine/g\xC3\xBCnl\xC3\xBCk.log" + std::string(44 - 22, ' ') + "1.00B\n");
    // 50 characters are already past the column of 44, so no padding is added and the status
    // follows the name directly.
    EXPECT_EQ(ContentsLine(std::string(50, 'n'), "0.00B"), "  " + std::string(50, 'n') + "0.00B\n");
}

TEST(SupportBundle, UnusableDesktopSendsTheArchiveToSupport) {
    Installation inst;
    WriteFile(inst.scratch / L"desktop-file", "a file, not a folder");
    // Three ways for the Desktop to be unusable: no path at all, a folder that is not there, and a
    // file where the folder should be. None of them is an error for the player; the archive just
    // goes elsewhere.
    for (const fs::path& desktop : {fs::path(), inst.scratch / L"missing-desktop", inst.scratch / L"desktop-file"}) {
        const SupportBundleResult result = inst.Build(desktop);
        ASSERT_EQ(result.error, "") << desktop;
        EXPECT_EQ(result.zipPath.parent_path(), inst.root / L"support") << desktop;
        EXPECT_TRUE(ReadZipOnHost(result.zipPath).read);
        // Bundle names change only once a second, so the archive is removed to keep the next round
        // from meeting a file of its own name.
        fs::remove(result.zipPath);
    }
    EXPECT_TRUE(NoPartialFileIn(inst.root / L"support"));
}

namespace {

// Folders in the way of the partial files of the bundles made in the next seconds.
void BlockPartialFiles(const fs::path& folder) {
    // The job names its files after the current second, which a test cannot know beforehand. All
    // names from one second ago to 30 seconds ahead, 32 in total, are therefore taken; the build
    // has to start within that time. A folder of the same name makes creating the file fail.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::int64_t t = now - 1; t <= now + 30; ++t)
        fs::create_directories(folder / PathFromUtf8(BundleName(t) + ".partial"));
}

std::vector<fs::path> PartialNamesOfTheNextSeconds(const fs::path& folder) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<fs::path> names;
    for (std::int64_t t = now - 1; t <= now + 30; ++t) names.push_back(folder / PathFromUtf8(BundleName(t) + ".partial"));
    return names;
}

// Removes, on the host, whatever took a final bundle name of the next seconds (a device
// renamed there cannot be removed by Wine); whether there was one.
bool RemoveFinalNamesOnHost(const fs::path& folder) {
    bool found = false;
    std::vector<std::string> argv = {"rm", "-f", "--"};
    for (fs::path name : PartialNamesOfTheNextSeconds(folder)) {
        // Drops ".partial" and leaves the final name ending in .zip. The loop works on copies, so
        // the list itself stays unchanged.
        name.replace_extension();
        std::error_code ec;
        // Asks about the name itself without following a link, so a link to a device counts as
        // present whatever it points to.
        found = found || fs::exists(fs::symlink_status(name, ec));
        argv.push_back(UnixPath(name));
    }
    // One call removes them all: -f passes over names that do not exist, and -- keeps a path from
    // being read as an option.
    RunHost(argv);
    return found;
}

}  // namespace

TEST(SupportBundle, FoldersThatRefuseTheArchive) {
    Installation inst;
    // Unlike in UnusableDesktopSendsTheArchiveToSupport, the folder is there and can be listed,
    // and only creating the archive in it fails. The job must still move on to the support folder.
    BlockPartialFiles(inst.desktop);
    const SupportBundleResult toSupport = inst.Build(inst.desktop);
    ASSERT_EQ(toSupport.error, "");
    EXPECT_EQ(toSupport.zipPath.parent_path(), inst.root / L"support");
    fs::remove(toSupport.zipPath);

    // Now both folders refuse, and the error has to name the partial file of the last one tried,
    // the support folder.
    BlockPartialFiles(inst.root / L"support");
    const SupportBundleResult none = inst.Build(inst.desktop);
    EXPECT_TRUE(none.zipPath.empty());
    const std::regex named("Arşiv dosyası oluşturulamadı: (.*)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(none.error, match, named)) << none.error;
    const fs::path partial = PathFromUtf8(match[1].str());
    EXPECT_EQ(partial.parent_path(), inst.root / L"support");
    EXPECT_EQ(partial.extension(), L".partial");
}

TEST(SupportBundle, ABundleOfTheSameNameIsReplaced) {
    Installation inst;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::int64_t t = now - 1; t <= now + 30; ++t)
        WriteFile(inst.desktop / PathFromUtf8(BundleName(t)), "an older bundle");
    const SupportBundleResult result = inst.Build(inst.desktop);
    ASSERT_EQ(result.error, "");
    // The old contents are plain text, so an archive that can be read shows that the file was
    // really replaced.
    EXPECT_TRUE(ReadZipOnHost(result.zipPath).read);
}

// ---- A full disk ------------------------------------------------------------------------
//
// The job runs in this test program started again as a Linux process tree with a file-size
// limit (an ignored SIGXFSZ makes a write past the limit fail with EFBIG, as a full disk does).

TEST(SupportBundleChild, DISABLED_BuildOnce) {
    // The DISABLED_ prefix keeps this out of ordinary runs; the test below starts it by name and
    // hands over the two folders through the environment.
    const char* root = std::getenv("LAUNCHER_TEST_BUNDLE_ROOT");
    const char* desktop = std::getenv("LAUNCHER_TEST_BUNDLE_DESKTOP");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(desktop, nullptr);
    SupportBundleRequest request;
    request.installRoot = PathFromUtf8(root);
    const SupportBundleResult result =
        BuildSupportBundleWithDesktop(request, request.installRoot / L"engine" / L"launcher", PathFromUtf8(desktop));
    std::printf("bundle-error=%s\n", result.error.c_str());
    // The failure is reported at the last entry, although the large noise.log goes in before it.
    EXPECT_EQ(result.error, "Destek paketi hazırlanırken hata oluştu: system_info.txt could not be written");
    EXPECT_TRUE(result.zipPath.empty());
}

TEST(SupportBundle, AWriteFailureMidArchiveLeavesNoArchive) {
    Installation inst;
    std::string noise(512 * 1024, '\0');
    std::uint32_t state = 12345;
    // Pseudo-random bytes, which deflate cannot shrink, so the archive grows as large as the file
    // and runs into the limit. The fixed seed gives the same bytes in each run, unsigned overflow
    // simply wraps, and the top byte is used because the low bits of such a generator repeat after
    // short cycles.
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    MakeFile(inst.root / L"engine" / L"noise.log", noise, kBase + 9000);

    const ChildRun child = RunTestInChild("SupportBundleChild.DISABLED_BuildOnce", 256,
                                          {{"LAUNCHER_TEST_BUNDLE_ROOT", PathToUtf8Lossy(inst.root)},
                                           {"LAUNCHER_TEST_BUNDLE_DESKTOP", PathToUtf8Lossy(inst.desktop)}});
    EXPECT_TRUE(child.passed) << child.out;
    // The Desktop's partial file is deleted and support is not tried.
    EXPECT_TRUE(FilesIn(inst.desktop).empty());
    EXPECT_TRUE(FilesIn(inst.root / L"support").empty());
}

// Archives whose bytes never reach the disk, played by the host's devices under the
// partial file's names. A disk that fills while the archive is written (the full device)
// says so, naming the folder. An archive that the system cannot put on the disk (the null
// device takes the writes and refuses the flush) is never given its final name. Either
// way the installation's folder is not tried: a second try is not what the player asked for.
TEST(SupportBundle, ArchivesThatNeverReachTheDisk) {
    struct Case {
        HostDevices::Kind device;
        std::string error;  // "{}" stands for the Desktop folder
    };
    const Case cases[] = {
        {HostDevices::Kind::Full, "Destek paketi yazılamadı: diskte yer kalmadı ({})."},
        {HostDevices::Kind::Null, "Arşiv yazılamadı, diskte yer kalmamış olabilir."},
    };
    for (const Case& c : cases) {
        Installation inst;
        // The devices have to be in place before the build, under every name it may choose in the
        // next seconds.
        const HostDevices devices(c.device, PartialNamesOfTheNextSeconds(inst.desktop));
        ASSERT_TRUE(devices.made());
        const SupportBundleResult result = inst.Build(inst.desktop);
        // Done straight after the build, before the checks, and its answer is kept: the removal
        // destroys the evidence that a final name was given.
        const bool finalNameGiven = RemoveFinalNamesOnHost(inst.desktop);
        // The pattern comes from a table, so fmt cannot check it at compile time and needs
        // fmt::runtime. The second message has no placeholder, and the extra argument is then
        // ignored.
        EXPECT_EQ(result.error, fmt::format(fmt::runtime(c.error), PathToUtf8(inst.desktop)));
        EXPECT_TRUE(result.zipPath.empty()) << c.error;
        EXPECT_FALSE(finalNameGiven) << c.error;
        EXPECT_TRUE(FilesIn(inst.root / L"support").empty()) << c.error;
    }
}

TEST(SupportBundle, WriteFailuresOfAKnownCause) {
    const fs::path folder = L"C:\\Users\\Oyuncu\\Masa\u00fcst\u00fc";
    const std::string named = " (C:\\Users\\Oyuncu\\Masa\xC3\xBCst\xC3\xBC).";
    EXPECT_EQ(ArchiveWriteFailureText(kErrorDiskFull, folder), "Destek paketi yazılamadı: diskte yer kalmadı" + named);
    // Windows has two codes for a full disk, and both must give the same sentence; likewise access
    // denied and write protection below share one.
    EXPECT_EQ(ArchiveWriteFailureText(kErrorHandleDiskFull, folder),
              "Destek paketi yazılamadı: diskte yer kalmadı" + named);
    EXPECT_EQ(ArchiveWriteFailureText(kErrorAccessDenied, folder),
              "Destek paketi yazılamadı: bu klasöre yazma izni yok" + named);
    EXPECT_EQ(ArchiveWriteFailureText(kErrorWriteProtect, folder),
              "Destek paketi yazılamadı: bu klasöre yazma izni yok" + named);
    // Any other code, 0 included, gives no text, so a cause is named only when it is known.
    for (std::uint32_t other : {0u, 8u, 31u, 87u, 1117u}) EXPECT_EQ(ArchiveWriteFailureText(other, folder), "") << other;
}

TEST(SupportBundle, TheSystemNamesADesktopFolder) {
    // The one test here that asks the system for the real Desktop, so it depends on the account it
    // runs under. It only looks at the folder and writes nothing there; the path is printed to
    // explain a failure.
    const fs::path desktop = DesktopFolder();
    std::cout << "Desktop: " << PathToUtf8(desktop) << "\n";
    EXPECT_TRUE(desktop.is_absolute()) << PathToUtf8(desktop);
    EXPECT_TRUE(fs::is_directory(desktop)) << PathToUtf8(desktop);
}
