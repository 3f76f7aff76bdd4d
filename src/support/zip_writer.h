#pragma once

// The support bundle's archive: a one-pass writer of plain zip files (local headers, a
// central directory and its end record; no ZIP64, no data descriptors, no extra fields,
// no comments, no encryption). Entries arrive whole, in memory.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// One entry as the central directory records it.
struct ZipCentralEntry {
    std::string name;  // UTF-8
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t localHeaderOffset = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflate
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
};

struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// The local calendar time of a moment in the format's two 16-bit fields. Moments outside
// 1980-01-01 to 2107-12-31 23:59:58 (local) are clamped to those ends, never wrapped.
DosDateTime ToDosDateTime(std::int64_t unixSeconds);

// Little-endian integers for the headers, lowest byte first.
void AppendU16LE(std::string& out, std::uint16_t value);
void AppendU32LE(std::string& out, std::uint32_t value);

// The archive's file as the system holds it. Bytes go to the system with each write, so a
// failure shows at the write that met it, with the system's reason.
class ArchiveFile {
public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Creates or empties the file; other processes may read and write it meanwhile.
    bool Create(const std::filesystem::path& path);
    bool IsOpen() const { return handle_ != nullptr; }
    bool Write(std::string_view bytes);
    // Forces what was written to the disk.
    bool Flush();
    void Close();
    // The system's error code of the last failed call; 0 when none failed or none was given.
    std::uint32_t Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::uint32_t error_ = 0;
};

class ZipWriter {
public:
    ZipWriter() = default;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates or empties the file (other processes may still read and write it).
    bool Open(const std::filesystem::path& path);

    // Writes one entry, deflated when that makes it smaller, else stored. False when the
    // writer is not open, the entry does not fit the format, or a write failed; after a
    // failed write every later entry and Finish fail too.
    bool AddEntry(std::string_view name, std::string_view data, std::int64_t unixSeconds);

    // Writes the central directory, forces the file to the disk and closes it. True only
    // when every entry was written, the archive fits the format and the flush succeeded:
    // an archive renamed to its final name must not be lost to a power cut after.
    bool Finish();

    // The system's error code of the first write or flush that failed (a full disk, say);
    // 0 when none failed, or when the writer refused an entry for the format's sake.
    std::uint32_t WriteError() const { return writeError; }

private:
    bool WriteEntryRecord(const ZipCentralEntry& entry, std::string_view data);
    bool Put(std::string_view bytes);

    ArchiveFile out;
    std::vector<ZipCentralEntry> entries;
    std::uint64_t offset = 0;
    bool ok = false;
    std::uint32_t writeError = 0;
};

}  // namespace launcher
