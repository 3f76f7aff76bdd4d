#pragma once

// The settings file shared with the game client, held as one JSON document and read and
// written one value at a time by dotted keys ("graphics.msaa" is the member "msaa" of
// the member "graphics"), so that whatever the launcher does not know stays as it was.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher {

// Documents nested deeper than this are refused as unreadable: the settings are two
// levels deep, and every copy or write of a tree recurses once per level.
inline constexpr int kMaxSettingsDepth = 128;

// Files larger than this are not read at all. A real settings file is a few kilobytes; a
// parsed JSON tree takes up to about twenty times its text, so a bound far above any real
// file still keeps a hostile one (hundreds of megabytes of array) from costing the
// launcher gigabytes and tens of seconds at every start.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 1024 * 1024;

// What reading a settings file found.
enum class SettingsFileState {
    Missing,     // no file at the path
    Empty,       // a file holding nothing but white space
    Object,      // a JSON object: the document
    NotAnObject, // a parse error, a document nested too deeply, or a root that is not an object
    Unreadable,  // a file that exists but cannot be read (held without sharing, no rights)
    Folder,      // a folder stands at the path
    TooLarge,    // a file longer than kMaxSettingsFileBytes; not read past the bound
};

// The file exists, but what it holds was not read: a save must not write over it.
bool IsUnread(SettingsFileState state);

struct SettingsFile {
    nlohmann::json document = nlohmann::json::object();  // empty unless state is Object
    SettingsFileState state = SettingsFileState::Missing;
};

SettingsFile ReadSettingsFile(const std::filesystem::path& path);

// The file's JSON object. A missing, unreadable or too large file, a parse error (comments and
// trailing commas are errors), a document nested deeper than kMaxSettingsDepth and a root
// that is not an object all give an empty object. A UTF-8 byte order mark is accepted,
// and text after the first complete value is not read.
nlohmann::json ReadJsonFile(const std::filesystem::path& path);

// "/" followed by the key with every "." replaced by "/". Keys are literals of the
// program and hold no "~" or "/", so nothing needs escaping.
nlohmann::json::json_pointer DottedKeyToPointer(std::string_view key);

// Getters never fail: a missing path or a value of the wrong type gives the fallback.
std::string SettingsGetString(const nlohmann::json& doc, std::string_view key, std::string_view fallback);
// Only a JSON boolean counts; 0 and 1 do not.
bool SettingsGetBool(const nlohmann::json& doc, std::string_view key, bool fallback);
// Booleans give 0 or 1, integers their low 32 bits, floating-point numbers are truncated
// toward zero (outside the int32 range: -2147483648).
std::int32_t SettingsGetInt(const nlohmann::json& doc, std::string_view key, std::int32_t fallback);
// Booleans give 0 or 1, numbers are converted; doubles beyond the float range give the
// largest float of that sign.
float SettingsGetFloat(const nlohmann::json& doc, std::string_view key, float fallback);

// Setters create missing members (and turn null members into objects) on the way to the
// target and replace whatever the target held. They return false, leaving the document
// as it was, when a member on the way holds a value that cannot be walked into
// (a string, number, boolean or array).
bool SettingsSetString(nlohmann::json& doc, std::string_view key, std::string_view value);
bool SettingsSetBool(nlohmann::json& doc, std::string_view key, bool value);
bool SettingsSetInt(nlohmann::json& doc, std::string_view key, std::int32_t value);
// Stores the float widened to double, so 0.4f is written as 0.4000000059604645.
bool SettingsSetFloat(nlohmann::json& doc, std::string_view key, float value);

// The conversions behind the getters, without undefined behaviour at the edges.
std::int32_t TruncateToInt32(double value);
float NarrowToFloat(double value);

}  // namespace launcher
