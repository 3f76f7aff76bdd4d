#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "update/file_time.h"
#include "update/manifest.h"

namespace launcher {

// Removes the ".pak" files of "assets\base" whose names no manifest pack carries; answers
// how many were removed. A manifest without packs removes nothing.
std::int32_t RemoveStalePaks(const std::filesystem::path& installDir, const std::vector<AssetDesc>& assets);

// For a complete manifest: removes the files of the manifest's folders that the manifest
// does not list, except the kept kinds (logs, caches, settings, journals...). Only the
// folders that directly hold a manifest file are looked at; answers how many were removed.
// Folders already listed (by the scan of a run that changed nothing) are taken from
// listings instead of being listed again.
std::int32_t RemoveOrphans(const std::filesystem::path& installDir, const std::vector<AssetDesc>& assets,
                           const FolderListings* listings = nullptr);

// Whether the clean-up keeps a file whatever the manifest says; the path is relative to
// the installation folder, lower-cased, '/'-separated. An empty path is kept.
bool IsNeverRemoved(std::string_view relativePath);

// Removes the folder with everything below it, without ever descending into a link or
// junction: a link is removed itself, and what it points to stays. Errors are ignored.
void RemoveTreeNoFollow(const std::filesystem::path& folder);

// ASCII letters lower-cased, other bytes as they are.
std::string LowerAscii(std::string_view text);

}  // namespace launcher
