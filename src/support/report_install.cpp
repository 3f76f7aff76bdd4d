// [Installation] and the three file listings of the system report.
#include <fstream>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/process.h"
#include "screen/format.h"
#include "support/report_files.h"
#include "support/system_report.h"

namespace launcher {
namespace {

// Creates and deletes engine\.support_write_probe; the folder itself is never created.
bool ProbeWritable(const std::filesystem::path& installRoot) {
    // With no engine folder the open fails, so the answer is then "not writable".
    const std::filesystem::path probe = installRoot / L"engine" / L".support_write_probe";
    bool writable = false;
    {
        std::ofstream out(probe, std::ios::out | std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            out.put('x');
            // Closing writes the byte out: a disk that is full fails only here.
            out.close();
            writable = !out.fail();
        }
    }
    // The stream is closed by now; Windows would refuse to delete a file still held open by it. A
    // failed removal does not change the answer.
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return writable;
}

struct ContentTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Sums over the whole install tree. Links to files count with their target's size, links to
// folders are not entered, and a file of unknown size still counts as a file. An error that ends
// the walk early leaves the totals of what was visited so far.
ContentTotals MeasureContent(const std::filesystem::path& installRoot) {
    ContentTotals totals;
    WalkFolderTree(installRoot, [&](const DirectoryEntry& entry) {
        if (!entry.isFile) return;
        ++totals.files;
        if (entry.sizeKnown) totals.bytes += entry.size;
    });
    return totals;
}

// Searches subfolders too and names each dump relative to the crash folder, so crash\a\b.dmp is
// listed as a\b.dmp. The lines come in walk order, not sorted.
void ListCrashDumps(std::string& report, const std::filesystem::path& crashFolder) {
    bool any = false;
    WalkFolderTree(crashFolder, [&](const DirectoryEntry& entry) {
        if (!entry.isFile || !HasExtension(entry.path, L".dmp")) return;
        report += fmt::format("  {:<48}{}\n", PathToUtf8(entry.path.lexically_relative(crashFolder)),
                              FormatFileDetails(entry));
        any = true;
    });
    if (!any) report += "  (none)\n";
}

}  // namespace

// Fields go through the writer, while the listings append straight to its text; each Section call
// must therefore come just before its listing. An exception from ListDirectoryFiles passes on to
// the caller.
void WriteInstallation(ReportWriter& report, const std::filesystem::path& installRoot) {
    report.Section("Installation");
    const std::string path = PathToUtf8(installRoot);
    report.Field("Path", path);
    report.Field("Path flags", InstallPathFlags(path, IsRunningFromArchiveOrTemp(installRoot)));
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(installRoot, ec);
    // A failed query leaves the line out. "available" is the space this user may fill, which can
    // be less than all that is free.
    if (!ec)
        report.Field("Drive space",
                     fmt::format("{} free / {}", FormatBytes(space.available), FormatBytes(space.capacity)));
    report.Field("Writable", ProbeWritable(installRoot) ? "yes" : "NO");
    const std::string client = FindRunningGameProcess({"Game.exe"}, installRoot);
    report.Field("Client running", client.empty() ? "no" : "yes (" + client + ")");
    // Runs after the write probe has been removed, so the probe is normally not counted.
    const ContentTotals content = MeasureContent(installRoot);
    report.Field("Content", fmt::format("{} in {} files", FormatBytes(content.bytes), content.files));

    report.Section("Install root files");
    ListDirectoryFiles(report.text, installRoot, L"");
    report.Section("Asset packs (assets/base)");
    ListDirectoryFiles(report.text, installRoot / L"assets" / L"base", L".pak");
    report.Section("Crash dumps (not included, listed only)");
    ListCrashDumps(report.text, installRoot / L"engine" / L"crash");
}

}  // namespace launcher
