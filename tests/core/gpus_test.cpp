/*
 * Checks how graphics adapters are identified and named, and then what the running system reports.
 * The first two tests feed fixed values to FormatLuid and PrepareGpuEntry. The other two call the
 * system through LoadD3D12CreateDevice and ListGpus, so they print what they find and check only
 * properties that do not depend on the hardware, such as the form of a LUID, the lack of
 * duplicates and the same answer on a second call.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <iostream>
#include <set>

#include "core/gpus.h"
#include "core/gpus_win.h"

using launcher::GpuInfo;

// The high half is signed and the low half unsigned, as in the Windows LUID structure.
struct LuidCase {
    std::int32_t high;
    std::uint32_t low;
    const char* expected;
};

TEST(Gpus, LuidText) {
    // The text is the high half and then the low half, each as eight lower-case hex digits with
    // leading zeros, so {1, 0} gives 0000000100000000. A negative high half appears as its two's
    // complement bits. The smallest one is written as a subtraction because 2147483648 does not
    // fit an int.
    const LuidCase cases[] = {
        {0, 0xd1f2u, "000000000000d1f2"},
        {0, 0, "0000000000000000"},
        {1, 0, "0000000100000000"},
        {0x12345678, 0x9abcdef0u, "123456789abcdef0"},
        {-1, 0xffffffffu, "ffffffffffffffff"},
        {-2147483647 - 1, 1, "8000000000000001"},
    };
    for (const LuidCase& c : cases) EXPECT_EQ(launcher::FormatLuid(c.high, c.low), c.expected) << c.expected;
}

struct Listed {
    const char* name;
    const char* luid;
};

struct NamingCase {
    const char* title;
    std::vector<Listed> adapters;      // in the system's order
    std::vector<std::string> names;    // the list that results
};

TEST(Gpus, NamesAndDuplicates) {
    // The number follows from how many names already in the list begin with the new one. "N" after
    // "N XT" finds one and becomes "N #2", while "N XT" after "N" finds none and stays as it is.
    // The third "X" finds "X" and "X #2" and becomes "X #3". An empty name is a prefix of any
    // name, hence " #2".
    const NamingCase cases[] = {
        {"two identical cards", {{"Card X", "01"}, {"Card X", "02"}}, {"Card X", "Card X #2"}},
        {"three identical cards", {{"X", "01"}, {"X", "02"}, {"X", "03"}}, {"X", "X #2", "X #3"}},
        {"prefix of an earlier name", {{"N XT", "01"}, {"N", "02"}}, {"N XT", "N #2"}},
        {"longer name after a prefix", {{"N", "01"}, {"N XT", "02"}}, {"N", "N XT"}},
        {"same LUID twice", {{"A", "01"}, {"B", "01"}}, {"A"}},
        {"different names", {{"A", "01"}, {"B", "02"}}, {"A", "B"}},
        {"empty names", {{"", "01"}, {"", "02"}}, {"", " #2"}},
    };
    for (const NamingCase& c : cases) {
        std::vector<GpuInfo> list;
        for (const Listed& a : c.adapters) {
            GpuInfo entry{a.name, a.luid, 0x10de, false};
            // PrepareGpuEntry may rewrite the entry's name, and it returns false when the LUID is
            // already listed. It judges by the list so far, so an accepted entry must be added
            // before the next one is prepared.
            if (launcher::PrepareGpuEntry(list, entry)) list.push_back(entry);
        }
        std::vector<std::string> names;
        for (const GpuInfo& g : list) names.push_back(g.name);
        EXPECT_EQ(names, c.names) << c.title;
    }
}

TEST(Gpus, DeviceFunctionComesFromTheSystemFolderOnce) {
    const auto first = launcher::LoadD3D12CreateDevice();
    EXPECT_EQ(launcher::LoadD3D12CreateDevice(), first);
    std::cout << "D3D12CreateDevice " << (first != nullptr ? "found" : "not found") << " in the system folder\n";
    // A system without D3D12 is a valid outcome, with nothing further to check.
    if (first == nullptr) return;
    HMODULE module = nullptr;
    // Finds the module that contains the function's address, which shows where the function was
    // really loaded from. The reference count is left unchanged, so there is no handle to free
    // afterwards.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(first)), &module));
    wchar_t modulePath[MAX_PATH] = {};
    wchar_t systemDir[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(module, modulePath, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(systemDir, MAX_PATH), 0u);
    const std::filesystem::path loaded(modulePath);
    // Compared without regard to case, because Windows may report the same folder in different
    // capitals.
    EXPECT_EQ(_wcsicmp(loaded.parent_path().c_str(), systemDir), 0) << loaded.string();
    EXPECT_EQ(_wcsicmp(loaded.filename().c_str(), L"d3d12.dll"), 0) << loaded.string();
}

TEST(Gpus, ListsWhatTheSystemReports) {
    const std::vector<GpuInfo> gpus = launcher::ListGpus();
    std::set<std::string> luids;
    for (const GpuInfo& g : gpus) {
        std::cout << "adapter \"" << g.name << "\" luid " << g.luid << " vendor 0x" << std::hex << g.vendorId
                  << std::dec << " d3d12 " << (g.supportsD3D12 ? "yes" : "no") << "\n";
        ASSERT_EQ(g.luid.size(), 16u);
        EXPECT_EQ(g.luid.find_first_not_of("0123456789abcdef"), std::string::npos) << g.luid;
        // insert reports false in second when the value was already in the set.
        EXPECT_TRUE(luids.insert(g.luid).second) << "LUID listed twice: " << g.luid;
        EXPECT_NE(g.name, "Microsoft Basic Render Driver");
    }
    std::cout << gpus.size() << " adapter(s) listed\n";
    // The same hardware gives the same list.
    const std::vector<GpuInfo> again = launcher::ListGpus();
    // ASSERT rather than EXPECT, since the loop below indexes both lists by the size of the first.
    ASSERT_EQ(again.size(), gpus.size());
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        EXPECT_EQ(again[i].name, gpus[i].name);
        EXPECT_EQ(again[i].luid, gpus[i].luid);
    }
}
