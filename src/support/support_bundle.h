#pragma once

// The support-bundle job: one zip archive with the game's and the launcher's recent logs,
// crash breadcrumbs, a redacted copy of settings.json, keymap.json and the system report,
// written under a ".partial" name and renamed once complete. Writes nothing to the log.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_request.h"
#include "support/zip_writer.h"

namespace launcher {

inline constexpr std::uint64_t kLargestBundledFile = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kLargestBundleTotal = 256ull * 1024 * 1024;
// settings.json and keymap.json are a few KiB of the game's options; one above this is
// broken, and its size tells the support desk more than its bytes would. The settings
// copy is parsed into a tree several times the text's size, so the bound also keeps the
// bundle's memory small.
inline constexpr std::uint64_t kLargestBundledConfigFile = 1024ull * 1024;
// Settings nested deeper than this are not copied: writing them out would recurse as deep.
inline constexpr int kDeepestSettingsNesting = 64;

// Writes the bundle to the Desktop, or to `support` below the installation folder when the
// Desktop is unusable or refuses the file. The path, or a Turkish error text for the
// player. Standard exceptions raised before an archive is open leave it.
SupportBundleResult BuildSupportBundle(const SupportBundleRequest& request,
                                       const std::filesystem::path& launcherLogDir);

// The same with the Desktop given (an empty path: there is none).
SupportBundleResult BuildSupportBundleWithDesktop(const SupportBundleRequest& request,
                                                  const std::filesystem::path& launcherLogDir,
                                                  const std::filesystem::path& desktop);

// The current user's Desktop folder as the system names it; empty when it names none.
std::filesystem::path DesktopFolder();

// "Tarnel_Destek_%Y%m%d_%H%M%S.zip" of the local time.
std::string BundleName(std::int64_t unixSeconds);

// The folder's regular files (links followed) with exactly this extension and, when a
// prefix is given, a UTF-8 name that begins with it: newest first, at most maxCount.
std::vector<std::filesystem::path> ListNewestFiles(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::wstring_view extension, std::size_t maxCount);

// The whole file, or its first `limit` bytes when it has more, read while other processes
// may still write it; false when it cannot be opened or that much cannot be read. A log
// that grows after its size was checked is read only as far as the check allowed.
bool ReadFileToString(const std::filesystem::path& path, std::string& bytes,
                      std::uint64_t limit = UINT64_MAX);

// "  {:<44}{}\n" of the entry name and its status.
void AppendContentsLine(std::string& contents, std::string_view entryName, std::string_view status);

// The copy of settings.json that goes into a bundle: without the stored accounts
// (login.accounts) and with every secret-named member's value replaced by "[redacted]".
// False when the text is not a JSON object or is nested too deeply to copy.
bool RedactedSettingsCopy(std::string_view text, std::string& copy);

// Whether a settings key names a secret (password, token, session and the like; Turkish
// şifre and parola too), in any case. Most names are found anywhere in the key; "pass" only
// as a word of its own ("pass", "user_pass", "userPass"), as it begins many innocent
// words of a game's options ("passes", "passive").
bool IsSecretSettingsKey(std::string_view key);

// The player's text for an archive write that failed for a known reason (a full disk, a
// folder that may not be written), naming the folder; empty for any other error.
std::string ArchiveWriteFailureText(std::uint32_t systemError, const std::filesystem::path& folder);

// The system's error codes behind those texts.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorHandleDiskFull = 39;
inline constexpr std::uint32_t kErrorDiskFull = 112;

// One folder attempt: the open archive, the table of contents and the running total.
struct BundleAttempt {
    explicit BundleAttempt(std::int64_t time) : bundleTime(time) {}

    std::int64_t bundleTime;
    ZipWriter writer;
    std::string contents;
    std::uint64_t total = 0;
};

// The steps of an attempt; each failure of a single file lands in the contents only.
void AddLogDirectoryToBundle(BundleAttempt& attempt, const std::filesystem::path& folder, std::string_view prefix);
void AddFileToBundle(BundleAttempt& attempt, const std::filesystem::path& file, const std::string& entryName,
                     std::uint64_t largest = kLargestBundledFile);
void AddEntryToBundle(BundleAttempt& attempt, const std::string& entryName, std::string_view bytes, std::int64_t time);

}  // namespace launcher
