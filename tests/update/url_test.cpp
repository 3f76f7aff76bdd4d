/*
 * Pins down the address checks and the joining of addresses with two tables of literal inputs and
 * expected results. One loop puts each address through both checks, so a row fixes their answers
 * together. The other compares joined strings byte for byte. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/url.h"

using launcher::IsAllowedUrl;
using launcher::IsHttpsUrl;
using launcher::JoinUrl;

namespace {

// No row sets https without allowed: a malformed https address is expected to fail both checks.
struct UrlCase {
    std::string url;
    bool allowed;
    bool https;
};

// An address of exactly n bytes.
std::string UrlOfLength(const std::string& prefix, std::size_t n) {
    // n must be at least the prefix size, or the unsigned subtraction wraps. With a 24-byte prefix
    // and n of 2048, 2024 letters are added.
    return prefix + std::string(n - prefix.size(), 'a');
}

}  // namespace

TEST(UrlChecks, Table) {
    // Literals are split after some hex escapes because a following a or b would be read as
    // another hex digit. The NUL row passes a length of 28, since construction from a plain
    // literal would stop at the NUL. The 2048 and 2049 rows fix the longest accepted length,
    // prefix included.
    const UrlCase cases[] = {
        {"https://cdn.example.com/patch/manifest.json", true, true},
        {"http://127.0.0.1:8080/x", true, false},
        {"HTTPS://cdn.example.com/", false, false},
        {"Http://cdn.example.com/", false, false},
        {"hTTps://cdn.example.com/", false, false},
        {"http://", false, false},
        {"https://", false, false},
        {"http://a", true, false},
        {"https://a", true, true},
        {"http:///a", false, false},
        {"https:///a", false, false},
        {"ftp://cdn.example.com/file", false, false},
        {"file:///C:/Windows/win.ini", false, false},
        {"", false, false},
        {"cdn.example.com/x", false, false},
        {"https://cdn.example.com/a b", false, false},
        {"https://cdn.example.com/a%20b", true, true},
        {"https://cdn.example.com/a\tb", false, false},
        {"https://cdn.example.com/a\\b", false, false},
        {"https://cdn.example.com/a?q=1|2", false, false},
        {"https://cdn.example.com/a?q= 1", false, false},
        {"https://cdn.example.com/a\"b", false, false},
        {"https://cdn.example.com/a<b", false, false},
        {"https://cdn.example.com/a>b", false, false},
        {"https://cdn.example.com/a^b", false, false},
        {"https://cdn.example.com/a`b", false, false},
        {"https://cdn.example.com/a\x7f" "b", false, false},
        {"https://cdn.example.com/a\x01" "b", false, false},
        {"https://cdn.example.com/a\nb", false, false},
        {std::string("https://cdn.example.com/a\0b", 28), false, false},
        {"https://cdn.example.com/\xc3\xa7" "ay.pak", true, true},
        {"https://cdn.example.com/a%#?&{}[]'b", true, true},
        {UrlOfLength("https://cdn.example.com/", 2048), true, true},
        {UrlOfLength("https://cdn.example.com/", 2049), false, false},
        {UrlOfLength("http://cdn.example.com/", 2048), true, false},
        {UrlOfLength("http://cdn.example.com/", 2049), false, false},
    };
    for (const UrlCase& c : cases) {
        // Cutting the text at 60 bytes keeps the longest rows from flooding a failure message.
        EXPECT_EQ(IsAllowedUrl(c.url), c.allowed) << "IsAllowedUrl(" << c.url.substr(0, 60) << ")";
        EXPECT_EQ(IsHttpsUrl(c.url), c.https) << "IsHttpsUrl(" << c.url.substr(0, 60) << ")";
    }
}

TEST(UrlChecks, JoinSeams) {
    struct JoinCase {
        std::string base;
        std::string path;
        std::string joined;
    };
    // The seam drops at most one leading slash from the path, so //ab still yields two. An empty
    // base adds no slash, while an empty path leaves one at the end. A path containing ://
    // replaces the base entirely, but :/ does not.
    const JoinCase cases[] = {
        {"https://cdn/objects", "ab/cd", "https://cdn/objects/ab/cd"},
        {"https://cdn/objects/", "ab/cd", "https://cdn/objects/ab/cd"},
        {"https://cdn/objects", "/ab", "https://cdn/objects/ab"},
        {"https://cdn/objects/", "/ab", "https://cdn/objects/ab"},
        {"https://cdn/objects", "//ab", "https://cdn/objects//ab"},
        {"", "/ab", "ab"},
        {"", "ab", "ab"},
        {"https://cdn/objects", "", "https://cdn/objects/"},
        {"", "", ""},
        {"https://cdn/objects", "https://other/x", "https://other/x"},
        {"https://cdn/objects", "see://", "see://"},
        {"https://cdn/objects", "://", "://"},
        {"https://cdn/objects", ":/", "https://cdn/objects/:/"},
        {"https://cdn/objects", "a b/\xc3\xa7.pak", "https://cdn/objects/a b/\xc3\xa7.pak"},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(JoinUrl(c.base, c.path), c.joined) << "JoinUrl(" << c.base << ", " << c.path << ")";
}
