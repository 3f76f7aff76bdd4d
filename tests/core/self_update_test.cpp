/*
 * Checks that StagedLauncherPath puts a 2 before the last extension only, keeping the folder,
 * letter case and accented letters: my.start.exe gives my.start2.exe. A name without extension
 * gets it at the end.
 */
#include <gtest/gtest.h>

#include "core/self_update.h"

using namespace launcher;

TEST(StagedLauncherPath, AppendsTwoToTheStem) {
    struct Case {
        const wchar_t* exe;
        const wchar_t* staged;
    };
    const Case cases[] = {
        {L"C:\\Games\\X\\Start.exe", L"C:\\Games\\X\\Start2.exe"},
        {L"C:\\Games\\X\\Start", L"C:\\Games\\X\\Start2"},
        {L"C:\\Games\\X\\my.start.exe", L"C:\\Games\\X\\my.start2.exe"},
        {L"Z:\\d\u00e9j\u00e0\\L\u00e4uncher.EXE", L"Z:\\d\u00e9j\u00e0\\L\u00e4uncher2.EXE"},
        {L"Start.exe", L"Start2.exe"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(StagedLauncherPath(c.exe).native(), std::wstring(c.staged)) << c.exe;
}
