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

// The whole file, read while other processes may still write it; false when it cannot be
// opened or fully read.
bool ReadFileToString(const std::filesystem::path& path, std::string& bytes);

// "  {:<44}{}\n" of the entry name and its status.
void AppendContentsLine(std::string& contents, std::string_view entryName, std::string_view status);

// The copy of settings.json that goes into a bundle: without the stored accounts
// (login.accounts) and with every secret-named member's value replaced by "[redacted]".
// False when the text is not a JSON object or is nested too deeply to copy.
bool RedactedSettingsCopy(std::string_view text, std::string& copy);

// Whether a settings key names a secret (password, token, session and the like), in any case.
bool IsSecretSettingsKey(std::string_view key);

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
void AddFileToBundle(BundleAttempt& attempt, const std::filesystem::path& file, const std::string& entryName);
void AddEntryToBundle(BundleAttempt& attempt, const std::string& entryName, std::string_view bytes, std::int64_t time);

}  // namespace launcher
