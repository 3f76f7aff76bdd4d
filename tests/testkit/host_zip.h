#pragma once

// Zip archives read back by an independent reader: Python's zipfile on the host, through
// the host agent.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {

struct HostZipEntry {
    std::string name;  // as the reader decoded it (UTF-8)
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int method = -1;  // 0 stored, 8 deflated
    std::uint32_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    bool hasData = false;  // the data came along (entries up to the inline limit)
    std::string data;
};

struct HostZip {
    bool read = false;                  // the reader accepted the archive and every CRC
    std::string error;                  // the reader's complaint otherwise
    std::vector<HostZipEntry> entries;  // in central-directory order

    const HostZipEntry* Find(const std::string& name) const;
};

// Reads the archive with zipfile, checking every entry's CRC; entries of at most
// inlineLimit bytes come back with their data.
HostZip ReadZipOnHost(const std::filesystem::path& archive, std::uint64_t inlineLimit = 1 << 20);

}  // namespace launcher::test
