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

// The target's name with ".tmp" appended, in the target's folder. A name too long for
// that (a file name holds at most 255 UTF-16 units) is cut short and marked with a hash
// of the whole name instead, so that every target has a temporary name of its own.
std::filesystem::path TempPathFor(const std::filesystem::path& target);

inline constexpr std::size_t kMaxFileNameUnits = 255;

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

// Renames a file over another within one volume, never by copying: the target holds its
// old or its new content whatever happens. Answers the operating system's error code.
std::uint32_t RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file within one volume only when nothing has the target's name, so that an
// existing target is never touched. Answers the operating system's error code.
std::uint32_t RenameIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether nothing has that name (its folder may be missing too).
bool IsAbsentPath(const std::filesystem::path& path);

// The operating system's error for a rename between two volumes.
inline constexpr std::uint32_t kErrorNotSameDevice = 17;

// Whether the path names an existing folder (a link to one included).
bool IsExistingFolder(const std::filesystem::path& path);

// An open file of the operating system, for the steps of staging a file that share one
// open: write or read, then flush later. Closed when the object goes.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Creates or truncates the file for writing and renaming; others may read it meanwhile.
    static FileHandle CreateForWriting(const std::filesystem::path& path);
    // Opens an existing file for reading, and for writing and renaming too when it is to be
    // flushed and moved; others may read it (and, when not writable, write and rename it)
    // meanwhile.
    static FileHandle OpenExisting(const std::filesystem::path& path, bool writable);

    bool IsOpen() const { return handle_ != nullptr; }
    // Up to size bytes; got is 0 at the end of the file. False on a read error.
    bool Read(std::uint8_t* buffer, std::size_t size, std::size_t& got);
    bool Write(const std::uint8_t* data, std::size_t size);
    // Forces the file's data to the disk.
    bool Flush();
    // Gives the open file (created, or opened writable) the target's name on its volume,
    // over a file of that name only when replace is set. Saves opening the file once more
    // by name, which under Wine costs more than the rename itself. Answers the operating
    // system's error code, 0 on success.
    std::uint32_t RenameTo(const std::filesystem::path& target, bool replace);
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace launcher
