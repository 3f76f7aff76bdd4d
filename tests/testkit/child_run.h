#pragma once

// Helpers for tests that need the host's hand: one test of this program run again as a
// Linux process tree with a file-size limit (a full disk, played), and file times set
// to a moment of choice.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace launcher::test {

struct ChildRun {
    long code = -1;
    std::string out;      // the child's standard output and error
    bool passed = false;  // the child's one test ran and passed
};

// Runs the test (usually a DISABLED_ one that reads its task from the environment) in a
// new run of this program. With a limit (KiB, 0 for none) and SIGXFSZ ignored, a write
// past the limit fails with EFBIG after the part that still fits, as on a full disk.
ChildRun RunTestInChild(const std::string& testName, int fileSizeLimitKiB,
                        const std::vector<std::pair<std::string, std::string>>& environment);

// Sets the file's last write time; seconds since 1970-01-01 UTC, before 1970 allowed.
void SetLastWriteTime(const std::filesystem::path& path, std::int64_t unixSeconds);

// The host's character devices under names of choice (as links to them), for a test to
// write to as files: the full device fails every write as a full disk does (ENOSPC), the null device
// takes every write and fails every flush. Removed on the host when the object goes
// (Wine would open a device to remove it, and cannot).
class HostDevices {
public:
    enum class Kind { Full, Null };
    HostDevices(Kind kind, const std::vector<std::filesystem::path>& names);
    ~HostDevices();
    HostDevices(const HostDevices&) = delete;
    HostDevices& operator=(const HostDevices&) = delete;
    bool made() const { return made_; }

private:
    std::vector<std::string> names_;  // host paths
    bool made_ = false;
};

}  // namespace launcher::test
