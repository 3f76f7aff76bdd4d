/*
 * Stores and reloads the list of assets as a text file: a magic line, then one line per asset.
 * Writing goes to a temporary file that replaces the journal only when complete, so a reader finds
 * the old list or the new one, not half of one. Reading rebuilds each asset through ParseEntry,
 * which checks digest and path again before accepting a line. No state is kept between calls; the
 * staging folder passed in decides which journal is meant.
 */
#include "update/apply_journal.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "update/atomic_write.h"

namespace launcher {
namespace {

constexpr std::string_view kMagic = "VLJ1";

// digest, size, compressed size, flag, then the path up to the end of the line.
bool ParseEntry(std::istringstream& fields, const std::string& line, AssetDesc& entry) {
    // The stream is shared by all lines. Reading a path to the end of its line sets the
    // end-of-file bit, and without clear() every field of the next line would fail.
    fields.clear();
    fields.str(line);
    std::string digest;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t flag = 0;
    if (!(fields >> digest >> size >> compressedSize >> flag)) return false;
    // Drops the single space after the flag. The rest of the line is the path, which may contain
    // spaces itself.
    fields.get();
    std::string path;
    std::getline(fields, path);
    if (path.empty()) return false;
    if (!ParseDigestHex(digest, entry.blake3) || !IsSafeRelativePath(path)) return false;
    entry.path = std::move(path);
    entry.pathHash = 0;
    entry.size = size;
    entry.compressedSize = compressedSize;
    // Only the low byte counts: 1 reads as true, 256 as false.
    entry.lz4 = (flag & 0xFFu) != 0;
    return true;
}

}  // namespace

std::filesystem::path ApplyJournalPath(const std::filesystem::path& stagingDir) {
    return stagingDir / L"apply.journal";
}

// A folder that can't be examined counts as having no journal.
bool ApplyJournalExists(const std::filesystem::path& stagingDir) {
    std::error_code ec;
    return std::filesystem::exists(ApplyJournalPath(stagingDir), ec);
}

bool WriteApplyJournal(const std::filesystem::path& stagingDir, const std::vector<AssetDesc>& entries) {
    std::error_code ec;
    // The error isn't looked at here: if the folder is missing, opening the temporary file fails
    // and ends the call.
    std::filesystem::create_directories(stagingDir, ec);
    const std::filesystem::path journal = ApplyJournalPath(stagingDir);
    const std::filesystem::path temp = TempPathFor(journal);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) return false;
        fmt::memory_buffer buffer;
        fmt::format_to(std::back_inserter(buffer), "{}\n", kMagic);
        for (const AssetDesc& entry : entries) {
            fmt::format_to(std::back_inserter(buffer), "{} {} {} {} {}\n", DigestToHex(entry.blake3), entry.size,
                           entry.compressedSize, entry.lz4 ? 1 : 0, entry.path);
            // Written out in pieces of about 1 MiB, so a long list doesn't have to fit in memory
            // as one text.
            if (buffer.size() >= (1u << 20)) {
                out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                buffer.clear();
            }
        }
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.flush();
        out.close();
        // Checked after close so that an error in writing the last buffered bytes is seen too.
        if (out.fail()) return false;
    }
    // The rename must not become visible before the entries are on the disk.
    FlushFileToDisk(temp);
    // Zero means success. On failure the temporary file is removed and false is returned.
    if (MoveFileReplacing(temp, journal) != 0) {
        RemoveFileQuiet(temp);
        return false;
    }
    return true;
}

bool ReadApplyJournal(const std::filesystem::path& stagingDir, std::vector<AssetDesc>& entries) {
    std::ifstream in(ApplyJournalPath(stagingDir), std::ios::binary);
    if (!in.is_open()) return false;
    std::string line;
    if (!std::getline(in, line) || line.size() < kMagic.size() || !line.starts_with(kMagic)) return false;
    // Cleared only after the first line was accepted, so a missing or foreign file leaves the
    // caller's list alone. A later bad line returns false with the list partly filled; use it only
    // on true.
    entries.clear();
    std::istringstream fields;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Tested before parsing: 500000 entries are accepted, and one more non-empty line rejects
        // the journal.
        if (entries.size() >= kMaxJournalEntries) return false;
        AssetDesc entry;
        if (!ParseEntry(fields, line, entry)) return false;
        entries.push_back(std::move(entry));
    }
    // The loop also ends on a read error, and a list cut short by one must not pass for a whole
    // one.
    if (in.bad()) return false;
    return !entries.empty();
}

void RemoveApplyJournal(const std::filesystem::path& stagingDir) { RemoveFileQuiet(ApplyJournalPath(stagingDir)); }

}  // namespace launcher
