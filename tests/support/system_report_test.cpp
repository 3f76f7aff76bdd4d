#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <regex>

#include <fmt/format.h>

#include "screen/format.h"
#include "support/system_report.h"
#include "testkit/testkit.h"

using launcher::ReportWriter;

// Keys are padded to 22 columns after a two-space indent, and an empty value is written as a dash.
// A longer key is neither cut nor separated, so its value follows directly, as in "twenty-twov". A
// section header brings its own blank line before it.
TEST(SystemReport, FieldAndSectionLines) {
    ReportWriter report;
    report.Field("Locale", "en-US");
    report.Field("Release", "");
    report.Field("A key longer than twenty-two", "v");
    report.Section("CPU");
    EXPECT_EQ(report.text,
              "  Locale                en-US\n"
              "  Release               -\n"
              "  A key longer than twenty-twov\n"
              "\n[CPU]\n");
}

TEST(SystemReport, OperatingSystemTexts) {
    struct ProductCase {
        const char* name;
        std::uint32_t build;
        const char* expected;
    };
    // The name is changed only when it begins with "Windows 10" and the build is high enough:
    // 22000 is changed, 19045 is not. Server names, the shorter "Windows 1" and an empty name pass
    // through whatever the build.
    const ProductCase products[] = {
        {"Windows 10 Pro", 22631, "Windows 11 Pro"},
        {"Windows 10 Pro", 22000, "Windows 11 Pro"},
        {"Windows 10 Pro", 19045, "Windows 10 Pro"},
        {"Windows 10", 22631, "Windows 11"},
        {"Windows Server 2022 Datacenter", 26100, "Windows Server 2022 Datacenter"},
        {"Windows 1", 22631, "Windows 1"},
        {"", 22631, ""},
    };
    for (const ProductCase& c : products)
        EXPECT_EQ(launcher::CorrectProductName(c.name, c.build), c.expected) << c.name << " " << c.build;

    EXPECT_EQ(launcher::ArchitectureName(0), "x86");
    EXPECT_EQ(launcher::ArchitectureName(9), "x64");
    EXPECT_EQ(launcher::ArchitectureName(12), "ARM64");
    for (const std::uint32_t code : {1u, 5u, 10u, 11u, 13u, 0xFFFFu})
        EXPECT_EQ(launcher::ArchitectureName(code), "unknown");

    // The bias is in minutes and counts from local time to UTC, so its sign is the reverse of the
    // printed offset: -180 gives +03:00, and -330 gives +05:30 because 330 is 5 * 60 + 30.
    EXPECT_EQ(launcher::FormatTimeZone("Turkey Standard Time", -180), "Turkey Standard Time (UTC+03:00)");
    EXPECT_EQ(launcher::FormatTimeZone("Eastern Standard Time", 300), "Eastern Standard Time (UTC-05:00)");
    EXPECT_EQ(launcher::FormatTimeZone("India Standard Time", -330), "India Standard Time (UTC+05:30)");
    EXPECT_EQ(launcher::FormatTimeZone("UTC", 0), "UTC (UTC+00:00)");
    EXPECT_EQ(launcher::FormatTimeZone("", 0), " (UTC+00:00)");

    // One day, one hour, one minute and one second. Seconds are dropped, not rounded, which is why
    // 59999 ms on the next line is still 0m.
    EXPECT_EQ(launcher::FormatUptime(((24 + 1) * 60 + 1) * 60000ull + 1000), "1d 1h 1m");
    EXPECT_EQ(launcher::FormatUptime(59999), "0d 0h 0m");
    EXPECT_EQ(launcher::FormatUptime(0), "0d 0h 0m");
    // 400 days are 34,560,000,000 ms, more than 32 bits hold; the ull suffix keeps the product in
    // 64 bits.
    EXPECT_EQ(launcher::FormatUptime(400ull * 86400000 + 23 * 3600000 + 59 * 60000), "400d 23h 59m");

    launcher::OsFacts os;
    os.productName = "Windows 10 Home";
    os.major = 10;
    // This build also drives the product line: the stored "Windows 10 Home" comes out as Windows
    // 11 Home. The build line joins major, minor, build and ubr, with minor left at its default of
    // 0.
    os.build = 22631;
    os.ubr = 4169;
    os.architecture = 9;
    os.locale = "tr-TR";
    os.ansiCodePage = 1254;
    os.timeZoneKey = "Turkey Standard Time";
    os.timeZoneBias = -180;
    os.uptimeMs = 3 * 3600000;
    ReportWriter report;
    launcher::WriteOperatingSystem(report, os);
    EXPECT_EQ(report.text,
              "  Product               Windows 11 Home\n"
              "  Release               -\n"
              "  Build                 10.0.22631.4169\n"
              "  Architecture          x64\n"
              "  Locale                tr-TR\n"
              "  ANSI code page        1254\n"
              "  Time zone             Turkey Standard Time (UTC+03:00)\n"
              "  Uptime                0d 3h 0m\n"
              "  Launcher elevated     no\n");
}

TEST(SystemReport, ProcessorTexts) {
    launcher::CpuFacts cpu;
    cpu.name = " \t Ryzen 7 5800X 8-Core Processor   \r\n";
    // The vendor keeps its spaces in the expected text, while the name above loses blanks, tabs
    // and line ends on both sides.
    cpu.vendor = " AuthenticAMD ";
    cpu.mhz = 3800;
    cpu.cores = 8;
    cpu.threads = 16;
    ReportWriter none;
    launcher::WriteCpu(none, cpu);
    EXPECT_EQ(none.text,
              "  Name                  Ryzen 7 5800X 8-Core Processor\n"
              "  Vendor                 AuthenticAMD \n"
              "  Base clock            3800 MHz\n"
              "  Cores / threads       8 / 16\n"
              "  Features              -\n");

    cpu.sse42 = cpu.avx = cpu.avx2 = true;
    ReportWriter all;
    launcher::WriteCpu(all, cpu);
    EXPECT_NE(all.text.find("  Features              SSE4.2 AVX AVX2\n"), std::string::npos) << all.text;
    // With only the middle feature left, the needle from padding to line end shows that no
    // separator remains around it.
    cpu.sse42 = cpu.avx2 = false;
    ReportWriter one;
    launcher::WriteCpu(one, cpu);
    EXPECT_NE(one.text.find("  Features              AVX\n"), std::string::npos) << one.text;

    // Vertical tabs and form feeds are not white space here.
    EXPECT_EQ(launcher::TrimReportText("\v name \f"), "\v name \f");
    EXPECT_EQ(launcher::TrimReportText(" \t\r\n"), "");
}

TEST(SystemReport, ProcessorRecordsAreCountedByTheirOwnSizes) {
    // Builds a record whose bytes 4 to 7 hold its size, lowest byte first: 48 becomes 30 00 00 00
    // in hex. The buffer has at least 8 bytes, so that field exists even when the claimed size is
    // 0.
    auto record = [](std::uint32_t size) {
        std::vector<unsigned char> r(size < 8 ? 8 : size, 0);
        for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<unsigned char>(size >> (8 * i));
        return r;
    };
    auto join = [](std::initializer_list<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const auto eight =
        join({record(48), record(48), record(48), record(48), record(48), record(48), record(48), record(48)});
    EXPECT_EQ(launcher::CountProcessorRecords(eight.data(), eight.size()), 8u);
    // Sizes differ within one buffer, so the walk has to step by each record's own length.
    // Dividing the 128 bytes by the first size, 80, would give 1.
    const auto mixed = join({record(80), record(48)});
    EXPECT_EQ(launcher::CountProcessorRecords(mixed.data(), mixed.size()), 2u);
    // A record that claims no length ends the walk instead of holding it in place.
    const auto stuck = join({record(48), record(0), record(48)});
    // The record with length 0 is itself counted, after the first one; the third is never reached.
    EXPECT_EQ(launcher::CountProcessorRecords(stuck.data(), stuck.size()), 2u);
    // A record claiming more than is left is the last one.
    const auto overlong = join({record(48), record(4096)});
    EXPECT_EQ(launcher::CountProcessorRecords(overlong.data(), overlong.size()), 2u);
    // A length of 0 gives 0 although the pointer is valid, so the length decides and not the data
    // behind it.
    EXPECT_EQ(launcher::CountProcessorRecords(eight.data(), 0), 0u);
}

TEST(SystemReport, MemoryLinesOnlyWhenKnown) {
    ReportWriter unknown;
    // Default facts have known unset, and then the writer adds no line at all, not even
    // placeholders.
    launcher::WriteMemory(unknown, {});
    EXPECT_EQ(unknown.text, "");
    launcher::MemoryFacts m;
    m.known = true;
    m.totalPhysical = 16ull << 30;
    m.availablePhysical = 6ull << 30;
    m.load = 62;
    m.commitLimit = 20ull << 30;
    // Nine halves of a gigabyte, 9 * 512 MB, which prints as 4.50GB and so exercises the decimals.
    m.commitAvailable = 9ull << 29;
    ReportWriter known;
    launcher::WriteMemory(known, m);
    EXPECT_EQ(known.text,
              "  Physical              16.00GB total, 6.00GB free (62% in use)\n"
              "  Commit                20.00GB limit, 4.50GB free\n");
}

// The probe offers a list of levels and shortens it only when the callback answers with the
// invalid argument code: 6 entries, then 4 without the 12_x levels, then 3. Any other answer,
// success or failure, ends the search and is kept as the result.
TEST(SystemReport, FeatureLevelRetriesOnlyOnInvalidArgument) {
    constexpr std::int32_t kInvalid = static_cast<std::int32_t>(0x80070057u);
    // A runtime without the 12_x levels refuses any list that names them.
    std::vector<std::uint32_t> counts;
    const auto no12 =
        launcher::ProbeFeatureLevel([&](const std::uint32_t* levels, std::uint32_t count, std::uint32_t& got) {
            counts.push_back(count);
            for (std::uint32_t i = 0; i < count; ++i)
                if (levels[i] >= 0xC000) return kInvalid;
            // Takes the first entry as the level reached, so the list has to be ordered from
            // highest to lowest. In the list of 4 that is 11_1.
            got = levels[0];
            return 1;  // S_FALSE: no device asked for
        });
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{6, 4}));
    EXPECT_EQ(no12.result, 1);
    EXPECT_EQ(launcher::FeatureLevelName(no12.level), "11_1");

    counts.clear();
    const auto rejected = launcher::ProbeFeatureLevel([&](const std::uint32_t*, std::uint32_t count, std::uint32_t&) {
        counts.push_back(count);
        return kInvalid;
    });
    // The list shrinks twice at most; after the third refusal the invalid argument code itself is
    // returned.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{6, 4, 3}));
    EXPECT_EQ(rejected.result, kInvalid);

    counts.clear();
    const auto otherFailure =
        launcher::ProbeFeatureLevel([&](const std::uint32_t*, std::uint32_t count, std::uint32_t&) {
            counts.push_back(count);
            return static_cast<std::int32_t>(0x887A0004u);
        });
    // One call only: a shorter list would not help against a different error.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(otherFailure.result, static_cast<std::int32_t>(0x887A0004u));

    launcher::GpuFacts gpus;
    gpus.factory = true;
    launcher::GpuAdapterFacts adapter;
    // A negative result makes the adapter block print the code in hex where the level name would
    // stand.
    adapter.featureLevel = rejected;
    gpus.adapters.push_back(adapter);
    ReportWriter report;
    launcher::WriteGpus(report, gpus);
    EXPECT_NE(report.text.find("    D3D11 feature level device failed (0x80070057)\n"), std::string::npos)
        << report.text;

    EXPECT_EQ(launcher::FeatureLevelName(0xC100), "12_1");
    EXPECT_EQ(launcher::FeatureLevelName(0xA000), "10_0");
    // A value outside the named levels gives a question mark, so the line still has something to
    // show.
    EXPECT_EQ(launcher::FeatureLevelName(0x9300), "?");
}

TEST(SystemReport, AdapterBlocks) {
    // The factory flag is false by default, which replaces the whole adapter list with a single
    // line.
    launcher::GpuFacts none;
    ReportWriter unavailable;
    launcher::WriteGpus(unavailable, none);
    EXPECT_EQ(unavailable.text, "  DXGI factory unavailable\n");

    launcher::GpuFacts gpus;
    gpus.factory = true;
    launcher::GpuAdapterFacts card;
    card.index = 0;
    card.description = "Radeon RX 6600";
    card.vendorId = 0x1002;
    card.deviceId = 0x73ff;
    card.revision = 0xc7;
    card.subSysId = 0x50001458;
    card.dedicatedVideoMemory = 8ull << 30;
    card.sharedSystemMemory = 16ull << 30;
    // The two halves of the LUID print as eight lowercase hex digits each, high half first. The
    // software adapter below, with a high half of -1, gives ffffffff00000010.
    card.luidHigh = 0;
    card.luidLow = 0xd1f2;
    card.hasDriverVersion = true;
    // Four 16-bit fields packed from the top down, printed as 31.0.24027.1012.
    card.driverVersion = (31ull << 48) | (0ull << 32) | (24027ull << 16) | 1012;
    card.featureLevel = {0, 0xC100};
    // Rectangles are left, top, right, bottom in desktop coordinates, and the size is the
    // difference. The first display lies left of the origin: 0 - (-1920) is 1920 wide.
    card.outputs = {{"\\\\.\\DISPLAY1", -1920, 0, 0, 1080}, {"\\\\.\\DISPLAY2", 0, 0, 2560, 1440}};
    launcher::GpuAdapterFacts software;
    software.index = 2;  // index 1 could not be described
    software.description = "Microsoft Basic Render Driver";
    software.software = true;
    software.luidHigh = -1;
    software.luidLow = 0x10;
    // Result 1 is not negative and so counts as success, and the level name is printed. Having no
    // driver version and no outputs, this adapter gets neither of those lines.
    software.featureLevel = {1, 0xB000};
    gpus.adapters = {card, software};
    ReportWriter report;
    launcher::WriteGpus(report, gpus);
    EXPECT_EQ(report.text,
              "  #0 Radeon RX 6600\n"
              "    PCI id              1002:73FF rev C7 subsys 50001458\n"
              "    Dedicated VRAM      8.00GB\n"
              "    Shared memory       16.00GB\n"
              "    LUID                000000000000d1f2\n"
              "    Driver              31.0.24027.1012\n"
              "    D3D11 feature level 12_1\n"
              "    Output              \\\\.\\DISPLAY1 1920x1080\n"
              "    Output              \\\\.\\DISPLAY2 2560x1440\n"
              "  #2 Microsoft Basic Render Driver (software)\n"
              "    PCI id              0000:0000 rev 00 subsys 00000000\n"
              "    Dedicated VRAM      0.00B\n"
              "    Shared memory       0.00B\n"
              "    LUID                ffffffff00000010\n"
              "    D3D11 feature level 11_0\n");
}

// The Vulkan loader has separate facts for presence and version, so present without a version
// gives a dash. For WebView2 an empty version alone means not installed. The three calls append to
// one writer, which is compared once at the end.
TEST(SystemReport, RuntimeAndDriveLines) {
    ReportWriter runtimes;
    launcher::WriteRuntimes(runtimes, {});
    launcher::RuntimeFacts present;
    present.vulkanPresent = true;
    present.webView2Version = "120.0.2210.91";
    launcher::WriteRuntimes(runtimes, present);
    present.vulkanVersion = "1.3.250.1";
    launcher::WriteRuntimes(runtimes, present);
    EXPECT_EQ(runtimes.text,
              "  Vulkan loader         not installed\n"
              "  WebView2 runtime      not installed\n"
              "  Vulkan loader         -\n"
              "  WebView2 runtime      120.0.2210.91\n"
              "  Vulkan loader         1.3.250.1\n"
              "  WebView2 runtime      120.0.2210.91\n");

    launcher::DriveFacts fixed{"C:\\",   launcher::kDriveFixed, true,         "NTFS",
                               "System", 100ull << 30,          476ull << 30, "SSD"};
    // An empty medium still takes up its column, so the file system names stay aligned; an empty
    // label is printed as a pair of quotes.
    launcher::DriveFacts unknownMedium{"D:\\", launcher::kDriveFixed, true, "NTFS", "", 1ull << 40, 2ull << 40, ""};
    launcher::DriveFacts stick{"E:\\", launcher::kDriveRemovable, true, "FAT32", "USB", 1 << 20, 1 << 30, "HDD"};
    launcher::DriveFacts ram{"R:\\", launcher::kDriveRamDisk, true, "NTFS", "RAM", 0, 1 << 30, ""};
    // Of the eight drives, five give a line. An unreadable fixed drive is left out, but a network
    // drive is listed by root and type alone, without sizes. The types 5 and 1 below are skipped
    // even though their flag is true.
    launcher::DriveFacts unreadable{"F:\\", launcher::kDriveFixed, false, "", "", 0, 0, ""};
    launcher::DriveFacts network{"Z:\\", launcher::kDriveRemote, false, "", "", 0, 0, ""};
    launcher::DriveFacts optical{"G:\\", 5, true, "CDFS", "DVD", 0, 0, ""};
    launcher::DriveFacts noRoot{"H:\\", 1, true, "", "", 0, 0, ""};
    ReportWriter disks;
    for (const auto& d : {fixed, unknownMedium, stick, ram, unreadable, network, optical, noRoot})
        launcher::WriteDrive(disks, d);
    EXPECT_EQ(disks.text,
              "  C:\\   fixed     SSD NTFS  100.00GB free / 476.00GB  \"System\"\n"
              "  D:\\   fixed         NTFS  1.00TB free / 2.00TB  \"\"\n"
              "  E:\\   removable HDD FAT32 1.00MB free / 1.00GB  \"USB\"\n"
              "  R:\\   ramdisk       NTFS  0.00B free / 1.00GB  \"RAM\"\n"
              "  Z:\\   network\n");

    // The arguments are whether the query succeeded, how many bytes it returned, and the flag. A
    // failed query or an answer of only 8 bytes gives an empty medium instead of reading the flag
    // as SSD or HDD.
    EXPECT_EQ(launcher::MediumFromSeekPenalty(true, 12, 0), "SSD");
    EXPECT_EQ(launcher::MediumFromSeekPenalty(true, 12, 1), "HDD");
    EXPECT_EQ(launcher::MediumFromSeekPenalty(true, 8, 1), "");
    EXPECT_EQ(launcher::MediumFromSeekPenalty(false, 12, 0), "");
}

// A drive without its medium must not make the system ask for a disk in a box of its own:
// every drive is asked with the thread's critical-error and open-file boxes off, and the
// thread's own mode (here one more flag) is what it was again afterwards.
TEST(SystemReport, DrivesAreAskedWithoutTheSystemsErrorBoxes) {
    constexpr DWORD kOwnMode = SEM_NOGPFAULTERRORBOX;
    DWORD before = 0;
    ASSERT_TRUE(SetThreadErrorMode(kOwnMode, &before));
    std::vector<DWORD> modes;
    const std::vector<launcher::DriveFacts> drives = launcher::QueryDrives([&](const std::wstring& root) {
        modes.push_back(GetThreadErrorMode());
        return launcher::QueryDrive(root);
    });
    const DWORD after = GetThreadErrorMode();
    SetThreadErrorMode(before, nullptr);

    ASSERT_FALSE(drives.empty());  // Wine has C: and Z: at least
    EXPECT_EQ(modes.size(), drives.size());
    for (const DWORD mode : modes) EXPECT_EQ(mode, kOwnMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(after, kOwnMode);
    EXPECT_EQ(drives.front().root, "C:\\");
}

TEST(SystemReport, InstallationPathFlags) {
    EXPECT_EQ(launcher::InstallPathFlags("C:\\Games\\Tarnel", false), "none");
    EXPECT_EQ(launcher::InstallPathFlags("C:\\Program Files (x86)\\Tarnel", false), "under Program Files; ");
    // The literal is split because a hex escape takes as many hex digits as follow: the e of the
    // name would otherwise join \x9F. The flags come in a fixed order, each ending in "; ", and
    // the folder names match in any letter case.
    EXPECT_EQ(launcher::InstallPathFlags("C:\\Users\\Ay\xC5\x9F"
                                         "e\\OneDrive\\PROGRAM FILES\\T",
                                         true),
              "non-ASCII path; under Program Files; inside OneDrive; temporary folder; ");
    // The match is on part of a folder name, so a folder that merely starts with onedrive is
    // flagged as well.
    EXPECT_EQ(launcher::InstallPathFlags("D:\\onedrive-backup\\T", false), "inside OneDrive; ");
}

TEST(SystemReport, LocalTimeText) {
    // The printed time depends on the machine's time zone, so only the shape is checked, and
    // regex_match requires it to cover the whole string.
    const std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    // The last second of 2999 (UTC) is inside every C runtime's range.
    for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{32503679999}})
        EXPECT_TRUE(std::regex_match(launcher::FormatLocalTime(t), shape)) << t << ": " << launcher::FormatLocalTime(t);
    EXPECT_EQ(launcher::FormatLocalTime(-1), "");
}

// The report that Wine's queries give, in full: every section, in order.
TEST(SystemReport, WholeReportFromThisMachine) {
    launcher::test::ScratchDir root("report-whole");
    // These 17 characters are the sole content of the install root, and they return below as
    // "17.00B in 1 files".
    launcher::test::WriteFile(root / L"Game.exe", "not really a game");
    launcher::SupportBundleRequest request;
    request.installRoot = root.path();
    request.launcherVersion = "1.0.0";
    request.displaysText = "  #0 WINE (primary)\n    1600x900 @ 60Hz, scale 100%, at (0, 0)\n";
    const std::string report = launcher::BuildSystemReport(request);
    // Printed on success too, so the test log holds a complete sample of the report.
    std::cout << report;

    EXPECT_EQ(report.rfind("Support bundle\n  Created               ", 0), 0u) << report;
    EXPECT_EQ(report.find('\r'), std::string::npos);
    EXPECT_NE(report.find("\n  Launcher              1.0.0\n  Client build          -\n"), std::string::npos);
    const char* sections[] = {"Operating system",
                              "CPU",
                              "Memory",
                              "GPU",
                              "Displays",
                              "Runtimes",
                              "Disks",
                              "Installation",
                              "Install root files",
                              "Asset packs (assets/base)",
                              "Crash dumps (not included, listed only)"};
    std::size_t at = 0;
    for (const char* name : sections) {
        const std::string header = std::string("\n\n[") + name + "]\n";
        // Each search begins after the previous header, which is what enforces the order. As the
        // needle starts with two line feeds, a section with an empty body would make the search
        // for the next header fail.
        const std::size_t found = report.find(header, at);
        ASSERT_NE(found, std::string::npos) << "section " << name << " missing or out of order";
        at = found + header.size();
    }
    // The displays text goes in unchanged. Its own final line feed ends the last line, and the
    // next header supplies the blank one.
    EXPECT_NE(report.find("\n[Displays]\n" + request.displaysText + "\n[Runtimes]\n"), std::string::npos);
    for (const char* key : {"Product",
                            "Release",
                            "Build",
                            "Architecture",
                            "Locale",
                            "ANSI code page",
                            "Time zone",
                            "Uptime",
                            "Launcher elevated",
                            "Name",
                            "Vendor",
                            "Base clock",
                            "Cores / threads",
                            "Features",
                            "Physical",
                            "Commit",
                            "Vulkan loader",
                            "WebView2 runtime",
                            "Path",
                            "Path flags",
                            "Drive space",
                            "Writable",
                            "Client running",
                            "Content"}) {
        // Rebuilds the padded key column from the start of a line. The padding keeps "Path" from
        // being satisfied by "Path flags".
        EXPECT_NE(report.find(fmt::format("\n  {:<22}", key)), std::string::npos) << key;
    }
    // Ties this test to an x64 system, since the value comes from the machine it runs on.
    EXPECT_NE(report.find("  Architecture          x64\n"), std::string::npos);
    EXPECT_NE(report.find("  Writable              NO\n"), std::string::npos);  // no engine folder
    EXPECT_NE(report.find("  Content               17.00B in 1 files\n"), std::string::npos);
    EXPECT_NE(report.find("\n  Game.exe                          "), std::string::npos);
}
