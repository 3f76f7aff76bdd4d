#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace launcher {

// Stage results of WriteTempFile and CopyToTempFile.
inline constexpr std::int32_t kStageWritten = 0;
inline constexpr std::int32_t kStageFailed = 1;

// Commit results of CommitTempFile; WriteFileAtomic answers kStageFailed or one of these.
inline constexpr std::int32_t kCommitDone = 0;
inline constexpr std::int32_t kCommitInUse = 2;
inline constexpr std::int32_t kCommitFailed = 3;

// The target's name with ".tmp" appended, in the target's folder.
std::filesystem::path TempPathFor(const std::filesystem::path& target);

// Forces the file's data to the disk; every failure is ignored.
void FlushFileToDisk(const std::filesystem::path& path);

// Writes the bytes to the target's temporary file.
std::int32_t WriteTempFile(const std::filesystem::path& target, const std::uint8_t* data, std::size_t count,
                           std::filesystem::path& tempPath);

// Copies the source file to the target's temporary file in 64 KiB blocks.
std::int32_t CopyToTempFile(const std::filesystem::path& target, const std::filesystem::path& source,
                            std::filesystem::path& tempPath);

// Flushes the temporary file and renames it over the target; on failure the temporary
// file is removed.
std::int32_t CommitTempFile(const std::filesystem::path& tempPath, const std::filesystem::path& target);

// Removes the file, ignoring any error.
void RemoveFileQuiet(const std::filesystem::path& path);

// Temporary file, flush, rename: the target holds either its old or its complete new content.
std::int32_t WriteFileAtomic(const std::filesystem::path& target, const std::uint8_t* data, std::size_t count);

// Moves a file over another (replacing it, copying across volumes if need be). Answers
// the operating system's error code, 0 on success.
std::uint32_t MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// 0 for 0; 2 ("in use") for errors 5, 32, 33 and 1224; 3 for any other error.
std::int32_t CommitResultForError(std::uint32_t error);

}  // namespace launcher
