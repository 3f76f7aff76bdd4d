#pragma once

#include <filesystem>
#include <vector>

#include "update/manifest.h"

namespace launcher {

// The list of files an apply is about to write, kept in the staging folder until every
// file is in place, so that an interrupted apply can be finished at the next start.
inline constexpr std::size_t kMaxJournalEntries = 500000;

// stagingDir / "apply.journal"
std::filesystem::path ApplyJournalPath(const std::filesystem::path& stagingDir);

bool ApplyJournalExists(const std::filesystem::path& stagingDir);

// Writes through "apply.journal.tmp", flushed to the disk and renamed over the journal.
bool WriteApplyJournal(const std::filesystem::path& stagingDir, const std::vector<AssetDesc>& entries);

// Any bad line rejects the whole journal; a journal without entries reads as false.
// Entries read back carry a path hash of 0.
bool ReadApplyJournal(const std::filesystem::path& stagingDir, std::vector<AssetDesc>& entries);

// Missing file or failure: ignored.
void RemoveApplyJournal(const std::filesystem::path& stagingDir);

}  // namespace launcher
