/*
 * Replaces files so that the new content appears under the target name in one step. Content is
 * first staged in a temporary file beside the target, from memory or from another file, then
 * flushed and renamed over it. Staging and committing can be called separately, with the temporary
 * path handed from one to the other, or together through WriteFileAtomic. Results are codes that
 * separate a target in use from other failures.
 */
#include "update/atomic_write.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace launcher {
namespace {

constexpr std::size_t kCopyBlock = 65536;

constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorLockViolation = 33;
constexpr std::uint32_t kErrorUserMappedFile = 1224;

// The rename and the mapping shared by CommitTempFile and WriteFileAtomic.
std::int32_t RenameOverTarget(const std::filesystem::path& tempPath, const std::filesystem::path& target) {
    // Flushed first because the rename could otherwise survive a power loss that the content
    // didn't, leaving the target name on incomplete data.
    FlushFileToDisk(tempPath);
    const std::int32_t result = CommitResultForError(MoveFileReplacing(tempPath, target));
    // The temporary file goes on every failure, a target in use included, so a retry has to stage
    // the content again.
    if (result != kCommitDone) RemoveFileQuiet(tempPath);
    return result;
}

}  // namespace

// The result lies in the target's own folder, which keeps the rename on one volume. It depends on
// the target alone, so two writers of the same target share one temporary file.
std::filesystem::path TempPathFor(const std::filesystem::path& target) {
    static constexpr std::wstring_view kSuffix = L".tmp";
    const std::wstring name = target.filename().native();
    if (name.size() + kSuffix.size() <= kMaxFileNameUnits) {
        std::filesystem::path temp = target;
        temp += kSuffix;
        return temp;
    }
    // "~" and eight hexadecimal digits of the whole name's hash take the cut part's place.
    std::uint32_t hash = 0x811c9dc5u;
    // FNV-1a over the whole name, so long names that differ only in the part cut off still get
    // different marks, barring a hash collision.
    for (wchar_t unit : name) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 0x01000193u;
    }
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring mark = L"~";
    // Highest digit first with leading zeros kept: 0xabcd gives "~0000abcd", so the mark is always
    // nine units long.
    for (int shift = 28; shift >= 0; shift -= 4) mark += kDigits[(hash >> shift) & 0xF];
    // Suffix and mark take 13 units; a limit of 255 would leave 242 for the start of the name.
    std::size_t keep = kMaxFileNameUnits - kSuffix.size() - mark.size();
    if (keep > 0 && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;  // never half a pair
    return target.parent_path() / (name.substr(0, keep) + mark + std::wstring(kSuffix));
}

std::int32_t WriteTempFile(const std::filesystem::path& target, const std::uint8_t* data, std::size_t count,
                           std::filesystem::path& tempPath) {
    // Set before anything can fail, so the caller knows the path even when staging doesn't
    // succeed.
    tempPath = TempPathFor(target);
    std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return kStageFailed;
    // An empty file needs no data pointer; with a count of 0 it is never read.
    if (count > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
    out.flush();
    const bool failed = !out.good();
    out.close();
    // The stream is closed by now, which matters because Windows normally refuses to delete a file
    // that is still open this way.
    if (failed || out.fail()) {
        RemoveFileQuiet(tempPath);
        return kStageFailed;
    }
    return kStageWritten;
}

std::int32_t CopyToTempFile(const std::filesystem::path& target, const std::filesystem::path& source,
                            std::filesystem::path& tempPath) {
    tempPath = TempPathFor(target);
    std::ifstream in(source, std::ios::binary);
    if (!in.is_open()) return kStageFailed;
    std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return kStageFailed;
    std::vector<char> buffer(kCopyBlock);
    while (in.good() && out.good()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last block is usually short: the read sets the end and fail bits but still delivers
        // bytes, which have to be written before the loop ends.
        const std::streamsize got = in.gcount();
        if (got > 0) out.write(buffer.data(), got);
    }
    out.flush();
    // For the input only bad() counts, since the fail bit is set at every normal end of file.
    const bool failed = in.bad() || !out.good();
    out.close();
    in.close();
    if (failed || out.fail()) {
        RemoveFileQuiet(tempPath);
        return kStageFailed;
    }
    return kStageWritten;
}

std::int32_t CommitTempFile(const std::filesystem::path& tempPath, const std::filesystem::path& target) {
    return RenameOverTarget(tempPath, target);
}

// A missing file is no error, and a real one is dropped, so cleanup never hides the result a
// caller is about to return.
void RemoveFileQuiet(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// If staging fails, the target hasn't been touched.
std::int32_t WriteFileAtomic(const std::filesystem::path& target, const std::uint8_t* data, std::size_t count) {
    std::filesystem::path tempPath;
    if (WriteTempFile(target, data, count, tempPath) != kStageWritten) return kStageFailed;
    return RenameOverTarget(tempPath, target);
}

std::int32_t CommitResultForError(std::uint32_t error) {
    switch (error) {
        case 0: return kCommitDone;
        // Access denied is grouped with the sharing errors because Windows also reports it when
        // the target is a running program.
        case kErrorAccessDenied:
        case kErrorSharingViolation:
        case kErrorLockViolation:
        case kErrorUserMappedFile: return kCommitInUse;
        default: return kCommitFailed;
    }
}

}  // namespace launcher
