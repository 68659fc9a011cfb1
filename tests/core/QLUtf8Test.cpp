#include "core/QLUtf8.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace quorlane {
namespace utf8_test {

const std::string kFffd = "\xEF\xBF\xBD";

std::string repeated(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Each ill-formed part becomes one U+FFFD, parts as Unicode's recommended practice cuts them
// (the longest start of a well-formed sequence, else one byte); what is well-formed stays.
TEST(QLUtf8, IllFormedPartsBecomeOneReplacementEach)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", "Saw Bass", "Saw Bass"},
        {"well-formed of every length", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF"},
        {"overlong ')' in two bytes", "a\xC0\xA9z", "a" + kFffd + kFffd + "z"},
        {"overlong '/' in three bytes", "\xE0\x80\xAF", repeated(kFffd, 3)},
        {"overlong in four bytes", "\xF0\x80\x80\xAF", repeated(kFffd, 4)},
        {"the bank list's overlong path bytes", "/a\xE0\x81\x99/b", "/a" + repeated(kFffd, 3) + "/b"},
        {"a surrogate half", "\xED\xA0\x80", repeated(kFffd, 3)},
        {"above U+10FFFF", "\xF4\x90\x80\x80", repeated(kFffd, 4)},
        {"F5 and above", "\xF5\xFF", repeated(kFffd, 2)},
        {"a lone continuation byte", "x\x80y", "x" + kFffd + "y"},
        {"cut short at the end", "ab\xE2\x82", "ab" + kFffd},
        {"four-byte start cut short", "\xF0\x9F\x8E", kFffd},
        {"cut short before ascii", "\xE2\x82(", kFffd + "("},
        {"cut short before a new sequence", "\xE2\xC3\xA4", kFffd + "\xC3\xA4"},
        {"a NUL ends the text", std::string("ok\0\xC0", 4), "ok"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = ql_wellFormedUtf8(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text, c.expected);
        EXPECT_TRUE(ql_isWellFormedUtf8(text.data(), text.size()));
    }
    EXPECT_EQ(ql_wellFormedUtf8(nullptr, 5), "");
}

// Whatever the bytes, the result is well-formed, no longer than three bytes per input byte, and
// leaves well-formed input as it was.
TEST(QLUtf8, AnyBytesGiveWellFormedTextOfBoundedLength)
{
    std::mt19937 random(54);
    for (int round = 0; round < 2000; ++round)
    {
        // Bytes drawn mostly from the leads and continuation bounds that the rules turn on.
        static const unsigned char kEdges[] = {'a', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                               0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
        std::string bytes(random() % 40, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random() % 4 == 0 ? random() % 256 : kEdges[random() % sizeof kEdges]);
        const std::string text = ql_wellFormedUtf8(bytes.data(), bytes.size());
        ASSERT_TRUE(ql_isWellFormedUtf8(text.data(), text.size())) << ::testing::PrintToString(bytes);
        ASSERT_LE(text.size(), 3 * bytes.size());
        const std::size_t nul = bytes.find('\0');
        const std::string beforeNul = bytes.substr(0, nul);
        if (ql_isWellFormedUtf8(beforeNul.data(), beforeNul.size()))
        {
            ASSERT_EQ(text, beforeNul);
        }
    }
    const std::string worst(1000, '\x80');
    EXPECT_EQ(ql_wellFormedUtf8(worst.data(), worst.size()), repeated(kFffd, 1000));
}

}   // namespace utf8_test
}   // namespace quorlane
