#include "support/zip_writer.h"

#include <ctime>

#include <zlib.h>

namespace launcher {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
// Version 2.0 of the format, the one that introduced deflate.
constexpr std::uint16_t kVersion = 20;
// Bit 11 of the flags tells readers that the name is UTF-8; without it they may decode names in an
// old code page.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

constexpr std::uint64_t kLargestEntry = 0xFFFFFFFEull;
constexpr std::uint64_t kLargestOffset = 0xFFFFFFFEull;
constexpr std::size_t kLongestName = 0xFFFF;
constexpr std::size_t kMostEntries = 0xFFFF;
// A failure that the system gave no code for (ERROR_GEN_FAILURE): still a failure.
constexpr std::uint32_t kUnknownWriteError = 31;

constexpr DosDateTime kEarliestDos{0x0021, 0};                                               // 1980-01-01 00:00:00
constexpr DosDateTime kLatestDos{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};  // 2107-12-31 23:59:58

// Raw deflate (no zlib header or trailer) in one call; false when zlib cannot make it
// smaller than the data.
bool Deflate(std::string_view data, std::string& compressed) {
    z_stream stream{};
    // The negative window size selects raw deflate with a 32 KB window, the form zip entries hold;
    // a positive one would add zlib's own header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound gives the worst-case output size, which lets one Z_FINISH call take the whole
    // input.
    compressed.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the buffer from the worst case to the bytes produced; the size comparison below depends
    // on it.
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    // Equal size counts as no gain, so the caller stores such data as it is.
    return result == Z_STREAM_END && !compressed.empty() && compressed.size() < data.size();
}

// The fields that the local and the central header share, from "version needed" on.
void AppendSharedFields(std::string& h, const ZipCentralEntry& e) {
    // These fields come to 26 bytes, and their order is fixed by the format. Note that time goes
    // before date, the reverse of DosDateTime.
    AppendU16LE(h, kVersion);
    AppendU16LE(h, kUtf8NameFlag);
    AppendU16LE(h, e.method);
    AppendU16LE(h, e.dosTime);
    AppendU16LE(h, e.dosDate);
    AppendU32LE(h, e.crc);
    AppendU32LE(h, e.compressedSize);
    AppendU32LE(h, e.size);
    AppendU16LE(h, static_cast<std::uint16_t>(e.name.size()));
    AppendU16LE(h, 0);  // extra field length
}

std::string LocalHeader(const ZipCentralEntry& e) {
    std::string h;
    // 30 is the fixed part: 4 bytes of signature and the 26 shared ones.
    h.reserve(30 + e.name.size());
    AppendU32LE(h, kLocalHeaderSignature);
    AppendSharedFields(h, e);
    h += e.name;
    return h;
}

void AppendCentralHeader(std::string& h, const ZipCentralEntry& e) {
    AppendU32LE(h, kCentralHeaderSignature);
    AppendU16LE(h, kVersion);  // made by: upper byte 0
    AppendSharedFields(h, e);
    AppendU16LE(h, 0);  // comment length
    AppendU16LE(h, 0);  // disk number start
    AppendU16LE(h, 0);  // internal attributes
    AppendU32LE(h, 0);  // external attributes
    AppendU32LE(h, e.localHeaderOffset);
    h += e.name;
}

// Fields too small for the value get its low bits; Finish then reports the archive as
// incomplete.
std::string EndRecord(std::uint64_t count, std::uint64_t directorySize, std::uint64_t directoryOffset) {
    std::string h;
    AppendU32LE(h, kEndRecordSignature);
    AppendU16LE(h, 0);  // this disk
    AppendU16LE(h, 0);  // disk of the central directory
    // Written twice: entries on this disk, then entries in total. They are equal since an archive
    // here is one disk.
    AppendU16LE(h, static_cast<std::uint16_t>(count));
    AppendU16LE(h, static_cast<std::uint16_t>(count));
    AppendU32LE(h, static_cast<std::uint32_t>(directorySize));
    AppendU32LE(h, static_cast<std::uint32_t>(directoryOffset));
    AppendU16LE(h, 0);  // comment length
    return h;
}

}  // namespace

void AppendU16LE(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void AppendU32LE(std::string& out, std::uint32_t value) {
    // Lowest byte first: 0x04034b50 becomes 50 4b 03 04, the "PK" that zip files start with.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

DosDateTime ToDosDateTime(std::int64_t unixSeconds) {
    // Handled before the conversion, which may also fail for negative moments; its failure branch
    // would then date them 2107 instead of 1980.
    if (unixSeconds < 0) return kEarliestDos;
    const __time64_t moment = unixSeconds;
    std::tm local{};
    // The conversion only fails past its own range (the year 3000), which is later than
    // the format's last year as well.
    if (_localtime64_s(&local, &moment) != 0) return kLatestDos;
    const int year = local.tm_year + 1900;
    if (year < 1980) return kEarliestDos;
    if (year > 2107) return kLatestDos;
    DosDateTime dos;
    // Seven bits of year since 1980, four of month, five of day: 2024-03-15 gives 44, 3 and 15,
    // packed as 0x586F.
    dos.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are kept in steps of two: 13:45:31 packs 13, 45 and 15 as 0x6DAF and reads back as
    // 13:45:30.
    dos.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return dos;
}

bool ZipWriter::Open(const std::filesystem::path& path) {
    entries.clear();
    offset = 0;
    writeError = 0;
    out.Close();
    ok = out.Create(path);
    return ok;
}

// Every write after a failed one is skipped: the archive is lost already, and the first
// failure's reason is the one worth telling.
bool ZipWriter::Put(std::string_view bytes) {
    if (writeError != 0) return false;
    if (out.Write(bytes)) return true;
    writeError = out.Error() != 0 ? out.Error() : kUnknownWriteError;
    return false;
}

bool ZipWriter::AddEntry(std::string_view name, std::string_view data, std::int64_t unixSeconds) {
    // A refusal here writes nothing and leaves ok unchanged, so an oversized entry doesn't stop
    // later ones.
    if (!ok || data.size() > kLargestEntry || offset > kLargestOffset || name.size() > kLongestName) return false;
    ZipCentralEntry entry;
    entry.name.assign(name);
    // The checksum covers the original data, not the compressed bytes, as the format requires.
    entry.crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
    entry.size = static_cast<std::uint32_t>(data.size());
    // Taken before WriteEntryRecord moves offset on, so it points at this entry's own header.
    entry.localHeaderOffset = static_cast<std::uint32_t>(offset);
    const DosDateTime dos = ToDosDateTime(unixSeconds);
    entry.dosDate = dos.date;
    entry.dosTime = dos.time;

    std::string compressed;
    if (!data.empty() && Deflate(data, compressed)) {
        entry.method = kDeflated;
        entry.compressedSize = static_cast<std::uint32_t>(compressed.size());
        ok = WriteEntryRecord(entry, compressed);
    } else {
        entry.method = kStored;
        entry.compressedSize = entry.size;
        ok = WriteEntryRecord(entry, data);
    }
    // Only an entry whose write succeeded is recorded, which keeps the directory from listing a
    // broken one.
    if (ok) entries.push_back(std::move(entry));
    return ok;
}

bool ZipWriter::WriteEntryRecord(const ZipCentralEntry& entry, std::string_view data) {
    const std::string header = LocalHeader(entry);
    const bool written = Put(header) && Put(data);
    offset += header.size() + data.size();
    return written;
}

bool ZipWriter::Finish() {
    if (!out.IsOpen()) return false;
    const std::uint64_t directoryOffset = offset;
    std::string directory;
    for (const ZipCentralEntry& e : entries) AppendCentralHeader(directory, e);
    const bool fits = entries.size() <= kMostEntries && directoryOffset + directory.size() < 0xFFFFFFFFull;
    const bool complete = ok && fits;
    const std::string end = EndRecord(entries.size(), directory.size(), directoryOffset);
    const bool written = Put(directory) && Put(end);
    bool flushed = false;
    if (written) {
        flushed = out.Flush();
        if (!flushed) writeError = out.Error() != 0 ? out.Error() : kUnknownWriteError;
    }
    out.Close();
    ok = false;
    return complete && written && flushed;
}

}  // namespace launcher
