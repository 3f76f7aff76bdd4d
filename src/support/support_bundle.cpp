#include "support/support_bundle.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "screen/format.h"
#include "support/report_files.h"
#include "support/system_report.h"
#include "update/atomic_write.h"
#include "update/file_time.h"

namespace launcher {
namespace {

using nlohmann::json;

// Found anywhere in a key once it is folded (FoldKeyForMatching).
constexpr std::array<std::string_view, 13> kSecretWords = {
    "password", "passwd", "token", "secret", "session", "auth", "cookie", "credential", "apikey", "api_key",
    "pwd",      "sifre",  "parola",
};
// Found only as a word of the key: as part of a word it is mostly innocent.
constexpr std::string_view kSecretWholeWord = "pass";

// A key as the secret names are compared: A to Z in lower case, and the Turkish letters
// that the names hold reduced to plain ones, in both cases and both forms of i (ş, Ş -> s;
// ı, İ -> i, and the combining dot that lower-casing İ may leave dropped), so "ŞİFRE",
// "Şifre" and "SIFRE" all read "sifre".
std::string FoldKeyForMatching(std::string_view key) {
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        const auto next = i + 1 < key.size() ? static_cast<unsigned char>(key[i + 1]) : 0;
        if (c == 0xC5 && (next == 0x9E || next == 0x9F)) {  // Ş ş
            folded += 's';
            ++i;
        } else if (c == 0xC4 && (next == 0xB0 || next == 0xB1)) {  // İ ı
            folded += 'i';
            ++i;
        } else if (c == 0xCC && next == 0x87) {  // combining dot above
            ++i;
        } else {
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return folded;
}

bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether a word of the key begins at i, a capital inside a run of letters: after a small
// letter ("userPass"), or before one after capitals ("XMLPass").
bool StartsCamelWord(std::string_view key, std::size_t i) {
    if (i == 0 || !IsAsciiUpper(key[i])) return false;
    if (IsAsciiLower(key[i - 1])) return true;
    return IsAsciiUpper(key[i - 1]) && i + 1 < key.size() && IsAsciiLower(key[i + 1]);
}

// Whether the word is one of the key's words: runs of letters, split at every other ASCII
// byte (digits, '_', '-', '.', spaces) and where a capitalised word begins.
bool HasWord(std::string_view key, std::string_view word) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= key.size(); ++i) {
        const bool end = i == key.size();
        const char c = end ? '\0' : key[i];
        const bool letter = IsAsciiLower(c) || IsAsciiUpper(c) || static_cast<unsigned char>(c) >= 0x80;
        const bool camelBreak = !end && i > start && StartsCamelWord(key, i);
        if (!end && letter && !camelBreak) continue;
        if (i > start && FoldKeyForMatching(key.substr(start, i - start)) == word) return true;
        start = letter ? i : i + 1;
    }
    return false;
}

std::int64_t NowUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only the last path element is kept, so no local folder names enter the archive through entry
// names.
std::string EntryName(std::string_view prefix, const std::filesystem::path& file) {
    std::string name(prefix);
    name += PathToUtf8(file.filename());
    return name;
}

// A matching key loses its whole value, even an object or array; other values are searched further
// down. The recursion is bounded because ParseSettings limits the depth.
void RedactSecrets(json& value) {
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (IsSecretSettingsKey(member.key())) {
                *member = "[redacted]";
            } else {
                RedactSecrets(*member);
            }
        }
    } else if (value.is_array()) {
        for (json& element : value) RedactSecrets(element);
    }
}

// The parser itself keeps its own stack, but writing a document out recurses once per
// level, so a hostile depth is refused while reading.
bool ParseSettings(std::string_view text, json& doc) {
    bool tooDeep = false;
    // The flag is needed because returning false only drops the container that is too deep, and
    // the rest could still come out as a valid object. The root is reported at depth 0, so exactly
    // kDeepestSettingsNesting containers may nest.
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kDeepestSettingsNesting) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // The two false arguments turn off exceptions and comments in the JSON. Bad input gives a
    // discarded value, which is not an object and so fails the test below.
    doc = json::parse(text.begin(), text.end(), limitDepth, false, false);
    return !tooDeep && doc.is_object();
}

std::string TooLargeStatus(std::uint64_t size) { return "skipped, too large (" + FormatBytes(size) + ")"; }

void AddSettingsCopy(BundleAttempt& attempt, const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > kLargestBundledConfigFile) {
        AppendContentsLine(attempt.contents, "settings.json", TooLargeStatus(size));
        return;
    }
    std::string text;
    if (ec || !ReadFileToString(file, text, size)) {
        AppendContentsLine(attempt.contents, "settings.json", "missing");
        return;
    }
    std::string copy;
    if (!RedactedSettingsCopy(text, copy)) {
        AppendContentsLine(attempt.contents, "settings.json", "skipped, unparsable");
        return;
    }
    // Counts toward the total, though the limits do not apply to it.
    AddEntryToBundle(attempt, "settings.json", copy, attempt.bundleTime);
}

void AddEntries(BundleAttempt& attempt, const SupportBundleRequest& request,
                const std::filesystem::path& launcherLogDir) {
    const std::filesystem::path engine = request.installRoot / L"engine";
    AddLogDirectoryToBundle(attempt, engine, "logs/engine/");
    const wchar_t* programData = _wgetenv(L"ProgramData");
    if (programData != nullptr && *programData != 0)
        AddLogDirectoryToBundle(attempt, std::filesystem::path(programData) / L"Tarnel", "logs/engine_programdata/");
    for (const auto& file : ListNewestFiles(launcherLogDir, "", L".log", 4))
        AddFileToBundle(attempt, file, EntryName("logs/launcher/", file));
    for (const auto& file : ListNewestFiles(engine / L"crash", "breadcrumbs", L".bin", 10))
        AddFileToBundle(attempt, file, EntryName("crash/", file));
    AddSettingsCopy(attempt, request.installRoot / L"settings.json");
    AddFileToBundle(attempt, request.installRoot / L"keymap.json", "keymap.json", kLargestBundledConfigFile);
}

// The writer's failure told the player: by its cause when the system named one the player
// can act on, else in the general words.
std::string WriterFailureText(const BundleAttempt& attempt, const std::filesystem::path& folder,
                              std::string general) {
    std::string known = ArchiveWriteFailureText(attempt.writer.WriteError(), folder);
    return known.empty() ? general : known;
}

// Fills the open archive and completes it; the error text for the player, or empty.
std::string WriteBundle(BundleAttempt& attempt, const SupportBundleRequest& request,
                        const std::filesystem::path& launcherLogDir, const std::filesystem::path& folder) {
    try {
        AddEntries(attempt, request, launcherLogDir);
        const std::string info = BuildSystemReport(request) + "\n[Bundle contents]\n" + attempt.contents;
        if (!attempt.writer.AddEntry("system_info.txt", info, attempt.bundleTime))
            return WriterFailureText(attempt, folder,
                                     kSupportBundleFailedText + std::string("system_info.txt could not be written"));
        if (!attempt.writer.Finish())
            return WriterFailureText(attempt, folder, "Arşiv yazılamadı, diskte yer kalmamış olabilir.");
    } catch (const std::exception& e) {
        return kSupportBundleFailedText + std::string(e.what());
    }
    return {};
}

// The error_code overload turns a folder that cannot be queried into a plain "no" instead of an
// exception.
bool IsUsableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

}  // namespace

SupportBundleResult BuildSupportBundleWithDesktop(const SupportBundleRequest& request,
                                                  const std::filesystem::path& launcherLogDir,
                                                  const std::filesystem::path& desktop) {
    const std::int64_t bundleTime = NowUnixSeconds();
    const std::filesystem::path name = PathFromUtf8(BundleName(bundleTime));
    std::vector<std::filesystem::path> folders;
    if (IsUsableFolder(desktop)) folders.push_back(desktop);
    const std::filesystem::path support = request.installRoot / L"support";
    std::error_code ignored;
    std::filesystem::create_directories(support, ignored);
    folders.push_back(support);

    SupportBundleResult result;
    for (const std::filesystem::path& folder : folders) {
        result.error.clear();
        const std::filesystem::path finalPath = folder / name;
        std::filesystem::path partialPath = finalPath;
        partialPath += L".partial";
        {
            BundleAttempt attempt(bundleTime);
            bool opened = false;
            try {
                opened = attempt.writer.Open(partialPath);
            } catch (const std::exception&) {
                opened = false;
            }
            if (!opened) {
                result.error = "Arşiv dosyası oluşturulamadı: " + PathToUtf8(partialPath);
                continue;
            }
            result.error = WriteBundle(attempt, request, launcherLogDir, folder);
        }  // the archive file is closed here
        if (!result.error.empty()) {
            RemoveFileQuiet(partialPath);
            return result;
        }
        if (MoveFileReplacing(partialPath, finalPath) != 0) {
            result.error = "Arşiv kaydedilemedi: " + PathToUtf8(finalPath);
            RemoveFileQuiet(partialPath);
            return result;
        }
        result.zipPath = finalPath;
        return result;
    }
    return result;
}

SupportBundleResult BuildSupportBundle(const SupportBundleRequest& request,
                                       const std::filesystem::path& launcherLogDir) {
    return BuildSupportBundleWithDesktop(request, launcherLogDir, DesktopFolder());
}

// A bundle made at 15:45:00 ends in "_154500.zip". Two made within the same second get the same
// name.
std::string BundleName(std::int64_t unixSeconds) {
    return fmt::format("{}{}.zip", "Tarnel_Destek_", FormatLocalTime(unixSeconds, "%Y%m%d_%H%M%S"));
}

// Prefix and extension must match in case, so ".LOG" is not taken for ".log". Files with equal
// times come in no particular order, and a missing folder gives an empty list.
std::vector<std::filesystem::path> ListNewestFiles(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::wstring_view extension, std::size_t maxCount) {
    std::vector<DirectoryEntry> kept;
    for (DirectoryEntry& entry : ListFolderEntries(folder)) {
        if (!entry.isFile || entry.path.extension().native() != extension) continue;
        if (!prefix.empty() && !PathToUtf8(entry.name).starts_with(prefix)) continue;
        if (!entry.timeKnown) entry.writeTime = 0;  // sorts last
        kept.push_back(std::move(entry));
    }
    std::sort(kept.begin(), kept.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.writeTime > b.writeTime; });
    if (kept.size() > maxCount) kept.resize(maxCount);
    std::vector<std::filesystem::path> paths;
    for (DirectoryEntry& entry : kept) paths.push_back(std::move(entry.path));
    return paths;
}

bool ReadFileToString(const std::filesystem::path& path, std::string& bytes, std::uint64_t limit) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0) return false;
    const std::uint64_t size = std::min(static_cast<std::uint64_t>(end), limit);
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
}

void AppendContentsLine(std::string& contents, std::string_view entryName, std::string_view status) {
    contents += fmt::format("  {:<44}{}\n", entryName, status);
}

bool IsSecretSettingsKey(std::string_view key) {
    const std::string folded = FoldKeyForMatching(key);
    return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                       [&](std::string_view word) { return folded.find(word) != std::string::npos; }) ||
           HasWord(key, kSecretWholeWord);
}

std::string ArchiveWriteFailureText(std::uint32_t systemError, const std::filesystem::path& folder) {
    switch (systemError) {
        case kErrorDiskFull:
        case kErrorHandleDiskFull:
            return "Destek paketi yazılamadı: diskte yer kalmadı (" + PathToUtf8(folder) + ").";
        case kErrorAccessDenied:
        case kErrorWriteProtect:
            return "Destek paketi yazılamadı: bu klasöre yazma izni yok (" + PathToUtf8(folder) + ").";
        default:
            return {};
    }
}

bool RedactedSettingsCopy(std::string_view text, std::string& copy) {
    json doc;
    if (!ParseSettings(text, doc)) return false;
    const auto login = doc.find("login");
    // The account list is removed outright, key included, before the general redaction. The find
    // above relies on ParseSettings having accepted objects only.
    if (login != doc.end() && login->is_object()) login->erase("accounts");
    RedactSecrets(doc);
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw.
    copy = doc.dump(2, ' ', false, json::error_handler_t::replace);
    return true;
}

void AddLogDirectoryToBundle(BundleAttempt& attempt, const std::filesystem::path& folder, std::string_view prefix) {
    for (const auto& file : ListNewestFiles(folder, "", L".log", 20))
        AddFileToBundle(attempt, file, EntryName(prefix, file));
    for (const auto& file : ListNewestFiles(folder, "engine", L".old", 4))
        AddFileToBundle(attempt, file, EntryName(prefix, file));
}

void AddFileToBundle(BundleAttempt& attempt, const std::filesystem::path& file, const std::string& entryName,
                     std::uint64_t largest) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return;
    if (size > largest || attempt.total + size > kLargestBundleTotal) {
        AppendContentsLine(attempt.contents, entryName, TooLargeStatus(size));
        return;
    }
    std::string bytes;
    // No more than was allowed for: a log may have grown since its size was read.
    if (!ReadFileToString(file, bytes, size)) {
        AppendContentsLine(attempt.contents, entryName, "skipped, unreadable");
        return;
    }
    std::uint64_t writeTime = 0;
    const std::int64_t time =
        ReadLastWriteTime(file, writeTime) ? FileTimeToUnixSeconds(writeTime) : attempt.bundleTime;
    AddEntryToBundle(attempt, entryName, bytes, time);
}

// The total grows only after a successful write, so failed entries use up no room, and either
// outcome leaves one contents line.
void AddEntryToBundle(BundleAttempt& attempt, const std::string& entryName, std::string_view bytes, std::int64_t time) {
    if (!attempt.writer.AddEntry(entryName, bytes, time)) {
        AppendContentsLine(attempt.contents, entryName, "write failed");
        return;
    }
    attempt.total += bytes.size();
    AppendContentsLine(attempt.contents, entryName, FormatBytes(bytes.size()));
}

}  // namespace launcher
