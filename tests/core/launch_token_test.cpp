/*
 * Pins down a launch token's text form, 64 lowercase hexadecimal digits, by running generated
 * tokens through the validator and by checking the formatter and the validator against fixed
 * examples.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/launch_token.h"

using namespace launcher;

TEST(LaunchToken, FreshWellFormedTokens) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string token = MakeLaunchToken();
        EXPECT_TRUE(IsWellFormedLaunchToken(token)) << token;
        seen.insert(token);
    }
    // The set drops duplicates, so 64 entries mean that no two tokens were equal.
    EXPECT_EQ(seen.size(), 64u) << "every start gets a token of its own";
}

TEST(LaunchToken, Formatting) {
    // 0x01 needs its leading zero, and 0x80 and above must not be sign-extended.
    const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
    EXPECT_EQ(FormatLaunchToken(bytes), "00017f80abff");
    EXPECT_EQ(FormatLaunchToken({}), "");
}

TEST(LaunchToken, WellFormedness) {
    const std::string good(64, 'a');
    struct Case {
        const char* title;
        std::string text;
        bool expected;
    };
    // Apart from the empty, 63 and 65 character rows, the bad texts are 64 long, so length alone
    // cannot reject them: "--token=" is 8 characters plus 56.
    const Case cases[] = {
        {"64 lowercase hex", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {"all one digit", good, true},
        {"empty", "", false},
        {"63 characters", good.substr(1), false},
        {"65 characters", good + "a", false},
        {"upper case", std::string(63, 'a') + "A", false},
        {"beyond f", std::string(63, 'a') + "g", false},
        {"space", std::string(63, 'a') + " ", false},
        {"nul inside", std::string(32, 'a') + std::string(1, '\0') + std::string(31, 'a'), false},
        {"prefixed", "--token=" + std::string(56, 'a'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWellFormedLaunchToken(c.text), c.expected) << c.title;
}
