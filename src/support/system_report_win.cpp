// The Windows queries behind the system report's sections (all but [GPU]).
#include <windows.h>
#include <winioctl.h>

#include <cwchar>
#include <system_error>

#include "core/text.h"
#include "support/report_files.h"
#include "support/system_report.h"

namespace launcher {
namespace {

// A size in bytes, not characters: RegistryText divides it by the two-byte wchar_t, which gives
// 512 characters including the terminator. A longer value makes the query fail and reads as empty,
// never as a cut-off text.
constexpr DWORD kRegistryTextBytes = 1024;
constexpr const wchar_t* kWindowsKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* kProcessorKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const wchar_t* kWebView2Client = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The system's fixed-size UTF-16 texts end at their first NUL, or at the buffer's end.
std::string TextOf(const wchar_t* text, std::size_t capacity) {
    // wcsnlen never looks past `capacity`, so a buffer filled to its last character without a NUL
    // is still read within bounds.
    return WideToUtf8(std::wstring_view(text, wcsnlen(text, capacity)));
}

std::string RegistryText(HKEY root, const std::wstring& key, const wchar_t* value) {
    wchar_t buffer[kRegistryTextBytes / sizeof(wchar_t)] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
    return TextOf(buffer, std::size(buffer));
}

// A missing value, one of another type and a stored 0 all give 0; callers cannot tell them apart.
std::uint32_t RegistryNumber(HKEY root, const wchar_t* key, const wchar_t* value) {
    DWORD number = 0;
    DWORD size = sizeof(number);
    if (RegGetValueW(root, key, value, RRF_RT_REG_DWORD, nullptr, &number, &size) != ERROR_SUCCESS) return 0;
    return number;
}

// RtlGetVersion tells the truth where GetVersionEx is capped by the compatibility manifest.
void ReadVersionNumbers(OsFacts& os) {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is mapped into every Windows process, so its handle is only looked up. No reference is
    // added, and none may be released.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return;
    const auto getVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (getVersion == nullptr) return;
    OSVERSIONINFOW info{};
    // The structure's size tells the system which layout it is filling, so it has to be set before
    // the call.
    info.dwOSVersionInfoSize = sizeof(info);
    getVersion(&info);
    os.major = info.dwMajorVersion;
    os.minor = info.dwMinorVersion;
    os.build = info.dwBuildNumber;
}

// Also false when the token cannot be opened or read, so false does not prove a limited account.
bool IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length) != FALSE;
    CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

std::uint32_t CountCores() {
    DWORD length = 0;
    // Called without a buffer, this is expected to fail; it only reports the bytes needed in
    // `length`.
    GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &length);
    if (length == 0) return 0;
    std::vector<unsigned char> buffer(length, 0);
    if (!GetLogicalProcessorInformationEx(RelationProcessorCore,
                                          reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()),
                                          &length) ||
        length == 0)
        return 0;
    // The system writes one record per physical core, however many threads the core runs: 8 cores
    // with 16 threads give 8 records. Record sizes may differ, so they are walked, not divided out
    // of the length.
    return CountProcessorRecords(buffer.data(), std::min<std::size_t>(length, buffer.size()));
}

std::string DriveMedium(const std::wstring& root) {
    // "C:\" becomes "\\.\C:". The trailing backslash must go, as with it the name would mean the
    // root folder and not the volume.
    const std::wstring device = std::wstring(L"\\\\.\\") + root[0] + L':';
    // Zero access rights are enough for a property query and let it work without administrator
    // rights; asking to read the volume would need them.
    HANDLE volume =
        CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) return {};
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD returned = 0;
    const bool answered = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &answer,
                                          sizeof(answer), &returned, nullptr) != FALSE;
    CloseHandle(volume);
    // `answer` starts zeroed, which looks just like "no seek penalty". The success flag and the
    // byte count go along so that a failed query is not taken for an SSD.
    return MediumFromSeekPenalty(answered, returned, answer.IncursSeekPenalty ? 1 : 0);
}

// A removable drive without its medium (a card reader without its card) makes the
// volume, space and device queries raise the system's "no disk" box unless the thread
// asks it not to; the mode is the thread's own, so the main thread's is never touched.
class NoSystemErrorBoxes {
public:
    NoSystemErrorBoxes() {
        // The new flags are added to the thread's current mode, so those already set stay in
        // force.
        set_ = SetThreadErrorMode(GetThreadErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_) !=
               FALSE;
    }
    ~NoSystemErrorBoxes() {
        // Restored only if the change succeeded; otherwise `previous_` is still 0 and would wipe
        // the thread's real mode.
        if (set_) SetThreadErrorMode(previous_, nullptr);
    }
    // A copy would restore the mode a second time, possibly after someone else had changed it.
    NoSystemErrorBoxes(const NoSystemErrorBoxes&) = delete;
    NoSystemErrorBoxes& operator=(const NoSystemErrorBoxes&) = delete;

private:
    DWORD previous_ = 0;
    bool set_ = false;
};

}  // namespace

DriveFacts QueryDrive(const std::wstring& root) {
    DriveFacts drive;
    drive.root = WideToUtf8(root);
    drive.type = GetDriveTypeW(root.c_str());
    // Other kinds, network drives among them, return with root and type only. Querying a network
    // drive could wait long for an unreachable server.
    if (drive.type != kDriveRemovable && drive.type != kDriveFixed && drive.type != kDriveRamDisk) return drive;
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    // Fails for a card reader without a card, for example; `volumeRead` then stays false and the
    // sizes and medium stay unset.
    if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1))
        return drive;
    drive.volumeRead = true;
    drive.label = TextOf(label, std::size(label));
    drive.fileSystem = TextOf(fileSystem, std::size(fileSystem));
    ULARGE_INTEGER available{}, total{};
    GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr);
    // The space available to the calling user, which disk quotas can make smaller than the
    // volume's free space.
    drive.freeBytes = available.QuadPart;
    drive.totalBytes = total.QuadPart;
    drive.medium = DriveMedium(root);
    return drive;
}

OsFacts QueryOperatingSystem() {
    OsFacts os;
    ReadVersionNumbers(os);
    os.productName = RegistryText(HKEY_LOCAL_MACHINE, kWindowsKey, L"ProductName");
    os.displayVersion = RegistryText(HKEY_LOCAL_MACHINE, kWindowsKey, L"DisplayVersion");
    os.ubr = RegistryNumber(HKEY_LOCAL_MACHINE, kWindowsKey, L"UBR");
    // Under WOW64, GetSystemInfo would tell a 32-bit process that the machine is x86; the native
    // variant does not.
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    os.architecture = system.wProcessorArchitecture;
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
    os.locale = TextOf(locale, std::size(locale));
    os.ansiCodePage = GetACP();
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    GetDynamicTimeZoneInformation(&zone);
    os.timeZoneKey = TextOf(zone.TimeZoneKeyName, std::size(zone.TimeZoneKeyName));
    // Minutes without the daylight saving part. A zone at UTC+3 has -180: local 12:00 plus -180
    // minutes is 09:00 UTC.
    os.timeZoneBias = zone.Bias;
    os.uptimeMs = GetTickCount64();
    os.elevated = IsElevated();
    return os;
}

CpuFacts QueryCpu() {
    CpuFacts cpu;
    cpu.name = RegistryText(HKEY_LOCAL_MACHINE, kProcessorKey, L"ProcessorNameString");
    cpu.vendor = RegistryText(HKEY_LOCAL_MACHINE, kProcessorKey, L"VendorIdentifier");
    cpu.mhz = RegistryNumber(HKEY_LOCAL_MACHINE, kProcessorKey, L"~MHz");
    cpu.cores = CountCores();
    // Counts all processor groups; a single group holds at most 64 logical processors.
    cpu.threads = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // Feature numbers 38 to 40: SSE4.2, AVX, AVX2 (newer than some headers).
    cpu.sse42 = IsProcessorFeaturePresent(38) != FALSE;
    cpu.avx = IsProcessorFeaturePresent(39) != FALSE;
    cpu.avx2 = IsProcessorFeaturePresent(40) != FALSE;
    return cpu;
}

MemoryFacts QueryMemory() {
    MemoryFacts memory;
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is set first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return memory;
    memory.known = true;
    memory.totalPhysical = status.ullTotalPhys;
    memory.availablePhysical = status.ullAvailPhys;
    memory.load = status.dwMemoryLoad;
    // Despite the field's name, this is the commit limit, physical memory plus page files, not the
    // page file's size alone.
    memory.commitLimit = status.ullTotalPageFile;
    memory.commitAvailable = status.ullAvailPageFile;
    return memory;
}

RuntimeFacts QueryRuntimes() {
    RuntimeFacts runtimes;
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::filesystem::path vulkan = std::filesystem::path(std::wstring(system)) / L"vulkan-1.dll";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(vulkan, ec);
    // The error_code overload reports failures without throwing; a file whose status cannot be
    // read counts as absent.
    runtimes.vulkanPresent = !ec && std::filesystem::exists(status);
    if (runtimes.vulkanPresent) runtimes.vulkanVersion = GetFileVersionString(vulkan);
    runtimes.webView2Version =
        RegistryText(HKEY_LOCAL_MACHINE,
                     std::wstring(L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\") + kWebView2Client, L"pv");
    // The runtime can be installed for the whole machine or for one user, so the user's key is
    // read only when the machine's gives nothing.
    if (runtimes.webView2Version.empty()) {
        runtimes.webView2Version = RegistryText(
            HKEY_CURRENT_USER, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kWebView2Client, L"pv");
    }
    return runtimes;
}

std::vector<DriveFacts> QueryDrives(const DriveQuery& queryDrive) {
    std::vector<DriveFacts> drives;
    // Must live across the whole loop, as the drive queries raise the boxes; its destructor
    // restores the mode even if `queryDrive` throws.
    const NoSystemErrorBoxes quiet;
    wchar_t roots[512] = {};
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots)), roots);
    // On success the length leaves out the final NUL, so at most 511 fits; a larger number is the
    // size the list would have needed. 0 means failure.
    if (length == 0 || length > std::size(roots) - 1) return drives;
    // The roots lie end to end, each with its NUL, and an empty string closes the list. With C:
    // and D:, "C:\" starts at 0, "D:\" at 4, and the NUL at 8 ends the loop.
    for (const wchar_t* root = roots; *root != 0; root += wcslen(root) + 1) drives.push_back(queryDrive(root));
    return drives;
}

}  // namespace launcher
