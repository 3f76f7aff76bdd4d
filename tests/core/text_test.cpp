/*
 * Checks that text bound for the log stays on one line: control bytes become spaces one for one,
 * while UTF-8 bytes pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

using namespace launcher;

namespace {

TEST(LogText, ControlBytesBecomeSpaces) {
    // The explicit length keeps the bytes after the embedded zero.
    EXPECT_EQ(ReplaceControlBytes(std::string("a\0b\nc\x7f\x80", 7)), std::string("a b c \x80", 7));
    EXPECT_EQ(ReplaceControlBytes("x\r\n[00:00:00] INFO  forged"), "x  [00:00:00] INFO  forged");
    EXPECT_EQ(ReplaceControlBytes("d\xC3\xA9j\xC3\xA0 vu\t!"), "d\xC3\xA9j\xC3\xA0 vu !");
    EXPECT_EQ(ReplaceControlBytes(""), "");
}

TEST(LogText, PathsCannotBreakALine) {
    EXPECT_EQ(PathForLog(L"C:\\Games\\a.pak"), "C:\\Games\\a.pak");
    EXPECT_EQ(PathForLog(L"dir\\bad\nname\r\x1b[31m.pak"), "dir\\bad name  [31m.pak");
    EXPECT_EQ(PathForLog(L""), "");
}

}  // namespace
