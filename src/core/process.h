#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Starts the program and lets it run on its own: the command line is the quoted
// executable path, then a space and the (ASCII) argument text when there is one. An empty
// working folder keeps the launcher's current folder. False, with an error line in the
// log, when the process could not be created.
bool LaunchProcess(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                   std::string_view arguments);

// The name from the list (as given) of a process whose image lies in the installation
// folder or below it, or the empty string. The snapshot's order decides between
// processes; the list's order only between names the same process matches. Never fails:
// an unavailable snapshot reads as "nothing runs".
std::string FindRunningGameProcess(const std::vector<std::string>& names,
                                   const std::filesystem::path& installDir);

// The full path of a running process's image; empty when the process cannot be opened or
// its path cannot be read.
std::filesystem::path ProcessImagePath(std::uint32_t processId);

// Opens an Explorer window with the file selected.
void RevealInExplorer(const std::filesystem::path& file);

// The folder's weakly canonical form (its lexically normal form when that fails), without
// a trailing separator; a bare root stays as it is.
std::filesystem::path NormalizeDirForCompare(const std::filesystem::path& dir);

// Whether the folder is the base or lies below it: the base's root name, root directory
// and folder names lead the folder's, compared ignoring the case of A to Z.
bool IsSameOrBelowFolder(const std::filesystem::path& base, const std::filesystem::path& folder);

// Equal ignoring the case of A to Z only (other letters compare as written).
bool EqualsIgnoreAsciiCase(std::wstring_view a, std::wstring_view b);

// The command line LaunchProcess hands to the system.
std::wstring LaunchCommandLine(const std::filesystem::path& exe, std::string_view arguments);

}  // namespace launcher
