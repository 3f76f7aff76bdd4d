/*
 * Checks the header parsing and the slow-transfer rule of the HTTP download code without opening a
 * connection. The two parsers are fed literal header strings, and the window is handed explicit
 * time points, so no test waits for real time. The last test pins the default timeouts, so
 * changing a default means changing it here as well.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "update/http_client_timings.h"
#include "update/http_transfer.h"

using namespace launcher;
using namespace std::chrono_literals;

TEST(HttpTransfer, ContentRangeStart) {
    struct Case {
        const wchar_t* header;
        std::uint64_t offset;
        bool accepted;
    };
    // The last number that fits 64 bits is accepted. One more is paired with offset 0 because a
    // parser that wrapped around would get 0 and wrongly match.
    const Case cases[] = {
        {L"bytes 100-199/200", 100, true},
        {L"bytes 100-199/200", 99, false},
        {L"bytes 101-199/200", 100, false},
        {L"bytes */200", 100, false},
        {L"bytes=100-199/200", 100, false},
        {L"bytes ", 100, false},
        {L"", 100, false},
        {L"bytes x100-199/200", 100, false},
        {L"bytes 18446744073709551615-18446744073709551615/*", 18446744073709551615ull, true},
        {L"bytes 18446744073709551616-1/2", 0, false},
        {L"items 100-199/200", 100, true},  // only the number after the first space counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentRangeStartsAt(c.header, c.offset), c.accepted) << WideToUtf8(c.header);
}

TEST(HttpTransfer, ContentLength) {
    EXPECT_EQ(ContentLengthValue(L"12345"), 12345u);
    // A real zero and an unusable header give the same result, so a caller cannot tell them apart.
    EXPECT_EQ(ContentLengthValue(L"0"), 0u);
    EXPECT_EQ(ContentLengthValue(L""), 0u);
    EXPECT_EQ(ContentLengthValue(L"abc"), 0u);
    EXPECT_EQ(ContentLengthValue(L"-5"), 0u);
    EXPECT_EQ(ContentLengthValue(L"12abc"), 0u);
    EXPECT_EQ(ContentLengthValue(L"99999999999999999999"), 0u);
    // This is 2^33, whose low 32 bits are all zero: cut to 32 bits it would look like a malformed
    // header.
    EXPECT_EQ(ContentLengthValue(L"8589934592"), 8589934592u);  // past 32 bits
}

// The minute-long window, judged at the first chunk once a minute has passed.
TEST(HttpTransfer, SlowTransferWindowEdges) {
    const auto start = SlowTransferWindow::Clock::time_point{} + 1000s;
    {
        SlowTransferWindow window(60s, start);
        EXPECT_TRUE(window.Accept(59 * 1024 - 1, start + 59s));
        // The total is 60,416 bytes, below the 60 * 1024 = 61,440 needed.
        EXPECT_FALSE(window.Accept(1, start + 60s)) << "59 KiB in the first 60 seconds is too slow";
    }
    {
        SlowTransferWindow window(60s, start);
        EXPECT_TRUE(window.Accept(61440 - 1, start + 59s));
        EXPECT_TRUE(window.Accept(1, start + 60s)) << "61,440 bytes in 60 seconds are enough";
        // A new window began at 60 s: a second minute with too little fails.
        EXPECT_TRUE(window.Accept(1000, start + 119s));
        // Only the 2,000 bytes since 60 s count; the first minute's surplus or total does not
        // carry over.
        EXPECT_FALSE(window.Accept(1000, start + 120s));
    }
    {
        // Whole seconds elapsed set the need: at 61.9 s, 61 * 1024 bytes are enough.
        SlowTransferWindow window(60s, start);
        // Rounding up to 62 seconds would ask for 63,488 bytes and refuse these 62,464.
        EXPECT_TRUE(window.Accept(61 * 1024, start + 61900ms));
    }
    {
        SlowTransferWindow window(60s, start);
        EXPECT_TRUE(window.Accept(10, start + 59999ms)) << "no judgement before the minute is full";
    }
}

TEST(HttpTransfer, ProductTimings) {
    const HttpClientTimings timings;
    EXPECT_EQ(timings.slowTransferWindow, 60s);
    EXPECT_EQ(timings.resolveTimeout, 5s);
    EXPECT_EQ(timings.connectTimeout, 5s);
    EXPECT_EQ(timings.sendTimeout, 60s);
    EXPECT_EQ(timings.receiveTimeout, 120s);
}
