/*
 * Builds the plain-text system report by appending to the one string inside a ReportWriter.
 * BuildSystemReport drives it: for most sections it writes a header, runs a query that fills a
 * facts record, and passes that record to a writer which only formats. The display text arrives
 * ready-made in the request, and the installation part does its own gathering. The small helpers
 * turn raw codes, counts and answers into text or numbers and depend only on their arguments.
 * Sections appear in call order, since nothing is sorted or inserted later.
 */
#include "support/system_report.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "screen/format.h"
#include "support/report_files.h"

namespace launcher {
namespace {

// The cast gives the negative value a failed probe carries, so ProbeFeatureLevel compares two
// signed numbers.
constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057u);

// Direct3D 11 feature levels, best first; the three lists asked for are tails of it.
constexpr std::uint32_t kFeatureLevels[] = {0xC100, 0xC000, 0xB100, 0xB000, 0xA100, 0xA000};

// A negative result means failure, and the level is then ignored. The code is printed as unsigned
// to give the familiar eight hex digits, such as 0x80070057, instead of a negative number.
std::string FeatureLevelText(const FeatureLevelProbe& probe) {
    if (probe.result < 0) return fmt::format("device failed (0x{:08X})", static_cast<std::uint32_t>(probe.result));
    return FeatureLevelName(probe.level);
}

// The keys start with two spaces of their own, which indents the fields below the adapter's "#"
// line. Those spaces count towards the 22-column key width.
void WriteAdapter(ReportWriter& report, const GpuAdapterFacts& a) {
    report.text += fmt::format("  #{} {}{}\n", a.index, a.description, a.software ? " (software)" : "");
    report.Field("  PCI id",
                 fmt::format("{:04X}:{:04X} rev {:02X} subsys {:08X}", a.vendorId, a.deviceId, a.revision, a.subSysId));
    report.Field("  Dedicated VRAM", FormatBytes(a.dedicatedVideoMemory));
    report.Field("  Shared memory", FormatBytes(a.sharedSystemMemory));
    // The high half is signed; without the cast a negative one would print with a minus sign.
    report.Field("  LUID", fmt::format("{:08x}{:08x}", static_cast<std::uint32_t>(a.luidHigh), a.luidLow));
    if (a.hasDriverVersion) {
        const std::uint64_t v = a.driverVersion;
        // The version packs four 16-bit parts, highest first: 0x001F0000000F1234 is written as
        // 31.0.15.4660.
        report.Field("  Driver",
                     fmt::format("{}.{}.{}.{}", v >> 48, (v >> 32) & 0xFFFF, (v >> 16) & 0xFFFF, v & 0xFFFF));
    }
    report.Field("  D3D11 feature level", FeatureLevelText(a.featureLevel));
    for (const GpuOutputFacts& o : a.outputs) {
        // Widened before subtracting, so extreme coordinates cannot overflow 32 bits. Edges may be
        // negative: left -1920 and right 0 give a width of 1920.
        const std::int64_t width = static_cast<std::int64_t>(o.right) - o.left;
        const std::int64_t height = static_cast<std::int64_t>(o.bottom) - o.top;
        report.Field("  Output", fmt::format("{} {}x{}", o.deviceName, width, height));
    }
}

}  // namespace

// The width is a minimum: a key of 22 or more characters is not cut, but its value follows without
// a gap.
void ReportWriter::Field(std::string_view key, std::string_view value) {
    text += fmt::format("  {:<22}{}\n", key, value.empty() ? std::string_view("-") : value);
}

void ReportWriter::Section(std::string_view name) { text += fmt::format("\n[{}]\n", name); }

std::string FormatLocalTime(std::int64_t unixSeconds) { return FormatLocalTime(unixSeconds, "%Y-%m-%d %H:%M:%S"); }

std::string FormatLocalTime(std::int64_t unixSeconds, const char* pattern) {
    const __time64_t moment = unixSeconds;
    std::tm local{};
    // Zeroed so that a failed conversion returns an empty string. The expanded pattern must fit in
    // 32 bytes with its terminator; the default one takes 20.
    char buffer[32] = {};
    if (_localtime64_s(&local, &moment) == 0) std::strftime(buffer, sizeof(buffer), pattern, &local);
    return buffer;
}

std::string BuildSystemReport(const SupportBundleRequest& request) {
    ReportWriter report;
    report.text = "Support bundle\n";
    const auto now = std::chrono::system_clock::now();
    report.Field("Created",
                 FormatLocalTime(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
    report.Field("Launcher", request.launcherVersion);
    report.Field("Client build", request.clientBuild);

    report.Section("Operating system");
    WriteOperatingSystem(report, QueryOperatingSystem());
    report.Section("CPU");
    WriteCpu(report, QueryCpu());
    report.Section("Memory");
    WriteMemory(report, QueryMemory());
    report.Section("GPU");
    WriteGpus(report, QueryGpus());
    report.Section("Displays");
    // Added as it stands, so the text must bring its own indentation and closing line feed.
    report.text += request.displaysText;
    report.Section("Runtimes");
    WriteRuntimes(report, QueryRuntimes());
    report.Section("Disks");
    for (const DriveFacts& drive : QueryDrives()) WriteDrive(report, drive);
    // No Section call precedes this one, because WriteInstallation writes its own headers.
    WriteInstallation(report, request.installRoot);
    return report.text;
}

// ---- [Operating system] -----------------------------------------------------------------

void WriteOperatingSystem(ReportWriter& report, const OsFacts& os) {
    report.Field("Product", CorrectProductName(os.productName, os.build));
    report.Field("Release", os.displayVersion);
    report.Field("Build", fmt::format("{}.{}.{}.{}", os.major, os.minor, os.build, os.ubr));
    report.Field("Architecture", ArchitectureName(os.architecture));
    report.Field("Locale", os.locale);
    report.Field("ANSI code page", fmt::format("{}", os.ansiCodePage));
    report.Field("Time zone", FormatTimeZone(os.timeZoneKey, os.timeZoneBias));
    report.Field("Uptime", FormatUptime(os.uptimeMs));
    report.Field("Launcher elevated", os.elevated ? "yes" : "no");
}

std::string CorrectProductName(std::string name, std::uint32_t build) {
    // Only the two digits at positions 8 and 9 change, so the edition survives: "Windows 10 Pro"
    // with build 22631 becomes "Windows 11 Pro". Names with another beginning pass through
    // unchanged.
    if (build >= 22000 && name.size() >= 10 && name.compare(0, 10, "Windows 10") == 0) {
        name[8] = '1';
        name[9] = '1';
    }
    return name;
}

std::string ArchitectureName(std::uint32_t code) {
    switch (code) {
        case 0:
            return "x86";
        case 9:
            return "x64";
        case 12:
            return "ARM64";
        default:
            return "unknown";
    }
}

std::string FormatTimeZone(std::string_view keyName, std::int32_t biasMinutes) {
    // Widened first, because the most negative 32-bit value has no positive counterpart. The bias
    // is what must be added to local time to reach UTC, so its sign is flipped for display: -180
    // gives UTC+03:00 and 210 gives UTC-03:30.
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(biasMinutes));
    return fmt::format("{} (UTC{}{:02}:{:02})", keyName, biasMinutes > 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string FormatUptime(std::uint64_t milliseconds) {
    // Days are not wrapped and leftover seconds are dropped: 93784000 ms gives "1d 2h 3m".
    return fmt::format("{}d {}h {}m", milliseconds / 86400000, (milliseconds / 3600000) % 24,
                       (milliseconds / 60000) % 60);
}

// ---- [CPU] ---------------------------------------------------------------------------------

void WriteCpu(ReportWriter& report, const CpuFacts& cpu) {
    report.Field("Name", TrimReportText(cpu.name));
    report.Field("Vendor", cpu.vendor);
    report.Field("Base clock", fmt::format("{} MHz", cpu.mhz));
    report.Field("Cores / threads", fmt::format("{} / {}", cpu.cores, cpu.threads));
    // Each name brings a trailing space, which the trim below removes. With no feature present the
    // text stays empty and Field writes "-".
    std::string features;
    if (cpu.sse42) features += "SSE4.2 ";
    if (cpu.avx) features += "AVX ";
    if (cpu.avx2) features += "AVX2 ";
    report.Field("Features", TrimReportText(features));
}

std::string TrimReportText(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r";
    const auto first = text.find_first_not_of(kSpace);
    // Blank text must leave here, as substr would throw on npos. Past this point the search from
    // the end is sure to find something.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

std::uint32_t CountProcessorRecords(const unsigned char* records, std::size_t length) {
    constexpr std::size_t kSizeField = 4;
    std::uint32_t count = 0;
    for (std::size_t offset = 0; offset < length;) {
        // A record is counted before its size is examined, so a cut-off last one still counts.
        // With length 100 and two records of 48 bytes, the third starts at 96, has too few bytes
        // left to read a size, and the count ends at 3.
        ++count;
        if (length - offset < kSizeField + 4) break;
        // The size is put together byte by byte, low byte first, so the buffer needs no particular
        // alignment.
        const unsigned char* size = records + offset + kSizeField;
        const std::uint32_t step =
            size[0] | (size[1] << 8) | (size[2] << 16) | (static_cast<std::uint32_t>(size[3]) << 24);
        // A record that claims no length would keep the walk in place for ever.
        if (step == 0) break;
        offset += step;
    }
    return count;
}

// ---- [Memory] ------------------------------------------------------------------------------

void WriteMemory(ReportWriter& report, const MemoryFacts& memory) {
    // The caller has already written the section header, so a failed query leaves the section
    // empty.
    if (!memory.known) return;
    report.Field("Physical", fmt::format("{} total, {} free ({}% in use)", FormatBytes(memory.totalPhysical),
                                         FormatBytes(memory.availablePhysical), memory.load));
    report.Field("Commit", fmt::format("{} limit, {} free", FormatBytes(memory.commitLimit),
                                       FormatBytes(memory.commitAvailable)));
}

// ---- [GPU] ---------------------------------------------------------------------------------

FeatureLevelProbe ProbeFeatureLevel(const CreateDeviceForLevels& create) {
    FeatureLevelProbe probe;
    // Starting at entries 0, 2 and 3 leaves lists of six, four and three levels. A runtime that
    // does not know 12_1 rejects the first list outright instead of skipping the entry, hence the
    // shorter retries.
    for (const std::size_t first : {0, 2, 3}) {
        // Cleared on each round so that no level from a rejected call is carried over.
        probe.level = 0;
        probe.result =
            create(kFeatureLevels + first, static_cast<std::uint32_t>(std::size(kFeatureLevels) - first), probe.level);
        // Success ends the search, and so does any other failure. If all three lists are rejected,
        // the invalid-argument code itself is returned and reported.
        if (probe.result != kInvalidArgument) break;
    }
    return probe;
}

std::string FeatureLevelName(std::uint32_t level) {
    switch (level) {
        case 0xA000:
            return "10_0";
        case 0xA100:
            return "10_1";
        case 0xB000:
            return "11_0";
        case 0xB100:
            return "11_1";
        case 0xC000:
            return "12_0";
        case 0xC100:
            return "12_1";
        default:
            return "?";
    }
}

void WriteGpus(ReportWriter& report, const GpuFacts& gpus) {
    if (!gpus.factory) {
        report.text += "  DXGI factory unavailable\n";
        return;
    }
    for (const GpuAdapterFacts& adapter : gpus.adapters) WriteAdapter(report, adapter);
}

// ---- [Runtimes] and [Disks] ------------------------------------------------------------

void WriteRuntimes(ReportWriter& report, const RuntimeFacts& runtimes) {
    // A loader that is present but has no version text is shown as "-", unlike a missing one.
    report.Field("Vulkan loader", runtimes.vulkanPresent ? runtimes.vulkanVersion : "not installed");
    report.Field("WebView2 runtime", runtimes.webView2Version.empty() ? "not installed" : runtimes.webView2Version);
}

void WriteDrive(ReportWriter& report, const DriveFacts& drive) {
    // Handled before the volumeRead check, so a network drive is listed even when its volume could
    // not be read.
    if (drive.type == kDriveRemote) {
        report.text += fmt::format("  {:<6}network\n", drive.root);
        return;
    }
    if (drive.type != kDriveRemovable && drive.type != kDriveFixed && drive.type != kDriveRamDisk) return;
    if (!drive.volumeRead) return;
    // The check above leaves only three kinds, so the last branch can only mean a fixed drive.
    const char* kind = drive.type == kDriveRemovable ? "removable" : drive.type == kDriveRamDisk ? "ramdisk" : "fixed";
    report.text +=
        fmt::format("  {:<6}{:<10}{:<4}{:<6}{} free / {}  \"{}\"\n", drive.root, kind, drive.medium, drive.fileSystem,
                    FormatBytes(drive.freeBytes), FormatBytes(drive.totalBytes), drive.label);
}

std::string MediumFromSeekPenalty(bool answered, std::uint32_t bytesReturned, unsigned char incursSeekPenalty) {
    // A short answer counts as none, so the flag is not trusted unless at least 12 bytes came
    // back.
    if (!answered || bytesReturned < 12) return {};
    return incursSeekPenalty != 0 ? "HDD" : "SSD";
}

// ---- [Installation] ----------------------------------------------------------------------

std::string InstallPathFlags(std::string_view pathUtf8, bool launchPlaceRefused) {
    std::string flags;
    for (const char c : pathUtf8) {
        // Plain char may be signed, and bytes from 0x80 up would then compare as negative. Every
        // byte of a non-ASCII UTF-8 character is in that range; the first one settles it, so the
        // flag appears once.
        if (static_cast<unsigned char>(c) >= 0x80) {
            flags += "non-ASCII path; ";
            break;
        }
    }
    // These tests look anywhere in the path and can add up: an ASCII path with both names yields
    // "under Program Files; inside OneDrive; ".
    if (ContainsIgnoreCase(std::string(pathUtf8), "program files")) flags += "under Program Files; ";
    if (ContainsIgnoreCase(std::string(pathUtf8), "onedrive")) flags += "inside OneDrive; ";
    if (launchPlaceRefused) flags += "temporary folder; ";
    return flags.empty() ? "none" : flags;
}

}  // namespace launcher
