#pragma once

// The support bundle's archive: a one-pass writer of plain zip files (local headers, a
// central directory and its end record; no ZIP64, no data descriptors, no extra fields,
// no comments, no encryption). Entries arrive whole, in memory.
#include <cstdint>
#include <filesystem>
#include <fstream>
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

    // Writes the central directory and closes the file. True only when every entry was
    // written, the archive fits the format and the file was flushed and closed cleanly.
    bool Finish();

private:
    bool WriteEntryRecord(const ZipCentralEntry& entry, std::string_view data);

    std::ofstream out;
    std::vector<ZipCentralEntry> entries;
    std::uint64_t offset = 0;
    bool ok = false;
};

}  // namespace launcher
