#pragma once

// The system report, system_info.txt in every support bundle: English plain text in UTF-8
// with bare line feeds, written for a person at the support desk and never read back.
// Each section is gathered into a plain record by the Windows queries and written by a
// pure function, so the texts can be checked without the machine that produced them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_request.h"

namespace launcher {

// The report text being built.
struct ReportWriter {
    std::string text;

    // "  {:<22}{}\n" of key and value; an empty value is written as "-".
    void Field(std::string_view key, std::string_view value);
    // "\n[{}]\n": an empty line before every section header.
    void Section(std::string_view name);
};

// The whole report: "Support bundle", the header and every section in order. Every query
// that fails gives its fallback; only the standard library's exceptions (allocation, a
// folder listing that breaks off) leave it.
std::string BuildSystemReport(const SupportBundleRequest& request);

// Local calendar time as "%Y-%m-%d %H:%M:%S" (or another strftime pattern), for 0 to
// kLatestLocalTime; empty outside the conversion's range.
std::string FormatLocalTime(std::int64_t unixSeconds);
std::string FormatLocalTime(std::int64_t unixSeconds, const char* pattern);
inline constexpr std::int64_t kLatestLocalTime = 32536799999;  // 3001-01-19 07:59:59 UTC

// ---- [Operating system] -----------------------------------------------------------------

struct OsFacts {
    std::string productName;     // "ProductName"
    std::string displayVersion;  // "DisplayVersion"
    std::uint32_t major = 0, minor = 0, build = 0;
    std::uint32_t ubr = 0;
    std::uint32_t architecture = 0;  // the native system's processor-architecture code
    std::string locale;
    std::uint32_t ansiCodePage = 0;
    std::string timeZoneKey;
    std::int32_t timeZoneBias = 0;  // minutes; UTC = local time + bias
    std::uint64_t uptimeMs = 0;
    bool elevated = false;
};

OsFacts QueryOperatingSystem();
void WriteOperatingSystem(ReportWriter& report, const OsFacts& os);

// "Windows 10 ..." becomes "Windows 11 ..." from build 22000 on, as the registry still
// says 10 there.
std::string CorrectProductName(std::string name, std::uint32_t build);
std::string ArchitectureName(std::uint32_t code);
// "{key} (UTC+hh:mm)" from the base bias alone; daylight saving time is never applied.
std::string FormatTimeZone(std::string_view keyName, std::int32_t biasMinutes);
// "{}d {}h {}m".
std::string FormatUptime(std::uint64_t milliseconds);

// ---- [CPU] ---------------------------------------------------------------------------------

struct CpuFacts {
    std::string name;
    std::string vendor;
    std::uint32_t mhz = 0;
    std::uint32_t cores = 0;
    std::uint32_t threads = 0;
    bool sse42 = false, avx = false, avx2 = false;
};

CpuFacts QueryCpu();
void WriteCpu(ReportWriter& report, const CpuFacts& cpu);

// Leading and trailing spaces, tabs, line feeds and carriage returns removed.
std::string TrimReportText(std::string_view text);

// The number of variable-length processor records in the buffer (each carries its own
// size at byte 4). A record whose size is 0 or runs past the buffer ends the count.
std::uint32_t CountProcessorRecords(const unsigned char* records, std::size_t length);

// ---- [Memory] ------------------------------------------------------------------------------

struct MemoryFacts {
    bool known = false;  // the query succeeded
    std::uint64_t totalPhysical = 0, availablePhysical = 0;
    std::uint32_t load = 0;  // percent in use
    std::uint64_t commitLimit = 0, commitAvailable = 0;
};

MemoryFacts QueryMemory();
void WriteMemory(ReportWriter& report, const MemoryFacts& memory);

// ---- [GPU] ---------------------------------------------------------------------------------

// Direct3D 11's answer for an adapter: the result code and, on success, the level.
struct FeatureLevelProbe {
    std::int32_t result = 0;
    std::uint32_t level = 0;
};

// Asks for the best level in three lists (12_1 down to 10_0, then from 11_1, then from
// 11_0), moving to the next list only when the runtime rejects one as invalid.
// `create` makes the call for one list and fills in the level obtained.
using CreateDeviceForLevels =
    std::function<std::int32_t(const std::uint32_t* levels, std::uint32_t count, std::uint32_t& obtained)>;
FeatureLevelProbe ProbeFeatureLevel(const CreateDeviceForLevels& create);

// "12_1" ... "10_0", or "?".
std::string FeatureLevelName(std::uint32_t level);

struct GpuOutputFacts {
    std::string deviceName;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GpuAdapterFacts {
    std::uint32_t index = 0;  // the enumeration index; one whose description failed is left out
    std::string description;
    bool software = false;
    std::uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    std::uint64_t dedicatedVideoMemory = 0, sharedSystemMemory = 0;
    std::int32_t luidHigh = 0;
    std::uint32_t luidLow = 0;
    bool hasDriverVersion = false;
    std::uint64_t driverVersion = 0;
    FeatureLevelProbe featureLevel;
    std::vector<GpuOutputFacts> outputs;
};

struct GpuFacts {
    bool factory = false;  // a DXGI factory could be made
    std::vector<GpuAdapterFacts> adapters;
};

GpuFacts QueryGpus();
void WriteGpus(ReportWriter& report, const GpuFacts& gpus);

// ---- [Runtimes] and [Disks] ------------------------------------------------------------

struct RuntimeFacts {
    bool vulkanPresent = false;
    std::string vulkanVersion;    // empty: no version resource
    std::string webView2Version;  // empty: not installed
};

RuntimeFacts QueryRuntimes();
void WriteRuntimes(ReportWriter& report, const RuntimeFacts& runtimes);

inline constexpr std::uint32_t kDriveRemovable = 2, kDriveFixed = 3, kDriveRemote = 4, kDriveRamDisk = 6;

struct DriveFacts {
    std::string root;  // "C:\"
    std::uint32_t type = 0;
    bool volumeRead = false;  // the volume information could be read
    std::string fileSystem;
    std::string label;
    std::uint64_t freeBytes = 0, totalBytes = 0;
    std::string medium;  // "SSD", "HDD" or empty
};

// One drive's facts, from its root ("C:\").
DriveFacts QueryDrive(const std::wstring& root);

// Every drive in the system's order, each asked of `queryDrive`; empty when the list does
// not fit its buffer. The calling thread's error mode keeps the system from asking, in a
// box of its own, for a disk that an empty drive lacks, and is restored afterwards.
using DriveQuery = std::function<DriveFacts(const std::wstring& root)>;
std::vector<DriveFacts> QueryDrives(const DriveQuery& queryDrive = QueryDrive);
// One line per drive (none for drives whose kind gets none).
void WriteDrive(ReportWriter& report, const DriveFacts& drive);

// "SSD" or "HDD" from the seek-penalty answer, empty when there was none.
std::string MediumFromSeekPenalty(bool answered, std::uint32_t bytesReturned, unsigned char incursSeekPenalty);

// ---- [Installation] ----------------------------------------------------------------------

// The flags of the installation path (each ending in "; "), or "none".
std::string InstallPathFlags(std::string_view pathUtf8, bool launchPlaceRefused);

// [Installation] and the three file listings of the installation folder.
void WriteInstallation(ReportWriter& report, const std::filesystem::path& installRoot);

}  // namespace launcher
