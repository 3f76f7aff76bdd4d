#include "core/settings_document.h"

#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "core/bounded_json.h"

namespace launcher {
namespace {

using nlohmann::json;

// The value the key names, or null when the path does not resolve.
const json* Resolve(const json& doc, std::string_view key) {
    try {
        const json::json_pointer pointer = DottedKeyToPointer(key);
        if (!doc.contains(pointer)) return nullptr;
        // The result points into doc, so it holds only while doc is alive and unmodified.
        return &doc.at(pointer);
    } catch (const json::exception&) {
        return nullptr;
    }
}

bool SetValue(json& doc, std::string_view key, json value) {
    try {
        doc[DottedKeyToPointer(key)] = std::move(value);
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

}  // namespace

bool IsUnread(SettingsFileState state) {
    return state == SettingsFileState::Unreadable || state == SettingsFileState::Folder ||
           state == SettingsFileState::TooLarge;
}

namespace {

// Why a file that could not be opened gave nothing.
SettingsFileState UnopenedState(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Only a file that is not there is missing; a status that cannot be read for another
    // reason (no rights on the way) may still hide the player's file.
    if (status.type() == std::filesystem::file_type::not_found) return SettingsFileState::Missing;
    if (status.type() == std::filesystem::file_type::directory) return SettingsFileState::Folder;
    return SettingsFileState::Unreadable;
}

}  // namespace

SettingsFile ReadSettingsFile(const std::filesystem::path& path) {
    SettingsFile file;
    std::string text;
    {
        // Text mode and the C runtime's default sharing, so the game client may hold the file open.
        std::ifstream in(path);
        if (!in.is_open()) {
            file.state = UnopenedState(path);
            return file;
        }
        // Read in blocks, stopping as soon as the text passes the bound: a larger file is
        // never read whole.
        char block[65536];
        while (in.read(block, sizeof block) || in.gcount() > 0) {
            text.append(block, static_cast<std::size_t>(in.gcount()));
            if (text.size() > kMaxSettingsFileBytes) {
                file.state = SettingsFileState::TooLarge;
                return file;
            }
        }
        if (in.bad()) {
            file.state = SettingsFileState::Unreadable;
            return file;
        }
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        file.state = SettingsFileState::Empty;
        return file;
    }
    std::string error;
    std::optional<json> parsed = ParseJsonBounded(text, false, kMaxSettingsDepth, error);
    if (!parsed || !parsed->is_object()) {
        file.state = SettingsFileState::NotAnObject;
        return file;
    }
    file.document = std::move(*parsed);
    file.state = SettingsFileState::Object;
    return file;
}

json ReadJsonFile(const std::filesystem::path& path) { return ReadSettingsFile(path).document; }

json::json_pointer DottedKeyToPointer(std::string_view key) {
    std::string text = "/";
    text.reserve(key.size() + 1);
    // "graphics.msaa" becomes "/graphics/msaa". An empty key leaves "/", which names a member with
    // an empty name, not the root.
    for (const char c : key) text += (c == '.') ? '/' : c;
    return json::json_pointer(text);
}

// The bounds lie one beyond the int32 range and are exclusive because the cast drops the fraction:
// 2147483647.9 still gives 2147483647, and -2147483648.9 gives -2147483648.
std::int32_t TruncateToInt32(double value) {
    // The bounds are exact doubles; NaN fails both tests and lands in the out-of-range case.
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}

float NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return std::numeric_limits<float>::lowest();
    // NaN fails both comparisons and stays NaN here; infinities and values such as 1e300 have
    // already been clamped.
    return static_cast<float>(value);
}

std::string SettingsGetString(const json& doc, std::string_view key, std::string_view fallback) {
    const json* value = Resolve(doc, key);
    if (value == nullptr || !value->is_string()) return std::string(fallback);
    return value->get_ref<const std::string&>();
}

bool SettingsGetBool(const json& doc, std::string_view key, bool fallback) {
    const json* value = Resolve(doc, key);
    if (value == nullptr || !value->is_boolean()) return fallback;
    return value->get<bool>();
}

std::int32_t SettingsGetInt(const json& doc, std::string_view key, std::int32_t fallback) {
    const json* value = Resolve(doc, key);
    if (value == nullptr) return fallback;
    switch (value->type()) {
        case json::value_t::boolean:
            return value->get<bool>() ? 1 : 0;
        case json::value_t::number_integer:
            // Keeping the low 32 bits is modular in C++20, not undefined.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->get<std::int64_t>()));
        // The parser stores non-negative integers as unsigned, while SettingsSetInt stores signed
        // ones, so both cases occur for the same member. By the low 32 bits, 4294967295 gives -1
        // and 4294967297 gives 1.
        case json::value_t::number_unsigned:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->get<std::uint64_t>()));
        case json::value_t::number_float:
            return TruncateToInt32(value->get<double>());
        default:
            return fallback;
    }
}

float SettingsGetFloat(const json& doc, std::string_view key, float fallback) {
    const json* value = Resolve(doc, key);
    if (value == nullptr) return fallback;
    switch (value->type()) {
        case json::value_t::boolean:
            return value->get<bool>() ? 1.0f : 0.0f;
        case json::value_t::number_integer:
            return static_cast<float>(value->get<std::int64_t>());
        case json::value_t::number_unsigned:
            return static_cast<float>(value->get<std::uint64_t>());
        case json::value_t::number_float:
            return NarrowToFloat(value->get<double>());
        default:
            return fallback;
    }
}

bool SettingsSetString(json& doc, std::string_view key, std::string_view value) {
    return SetValue(doc, key, json(std::string(value)));
}

bool SettingsSetBool(json& doc, std::string_view key, bool value) {
    return SetValue(doc, key, json(value));
}

bool SettingsSetInt(json& doc, std::string_view key, std::int32_t value) {
    return SetValue(doc, key, json(static_cast<std::int64_t>(value)));
}

bool SettingsSetFloat(json& doc, std::string_view key, float value) {
    return SetValue(doc, key, json(static_cast<double>(value)));
}

}  // namespace launcher
