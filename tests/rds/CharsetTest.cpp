// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "rds/Charset.h"

namespace {

std::string Utf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}

// Where the RDS table departs from ASCII, and a few of its upper half.
TEST(Charset, EncodesTheRdsCodes)
{
    struct Case {
        const char* text;
        std::string codes;
    };
    const Case cases[] = {
        {"Radio 1", "Radio 1"},
        {"Caf\u00e9", "Caf\x82"},
        {"$5", "\xAB" "5"},
        {"\u00a4", "\x24"},
        {"\u2015", "\x5E"},
        {"\u2016", "\x60"},
        {"\u00af", "\x7E"},
        {"_@[]{}|", "_@[]{}|"},
        {"\u00df\u20ac\u00a3", "\x8D\xA9\xAA"},
        {"\u00c7\u00e7\u0160\u017e", "\x8B\x9B\xCC\xDD"},
        {"\u0175\u0177\u00f0", "\xF4\xE4\xEF"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const rds_charset::Encoded e = rds_charset::Encode(c.text);
        EXPECT_EQ(e.error, "") << c.text;
        EXPECT_EQ(e.codes, c.codes) << c.text;
    }
}

TEST(Charset, NamesWhatCannotBeSent)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"a~b", "'~' (U+007E) is not in the RDS character set"},
        {"x^2", "'^' (U+005E) is not in the RDS character set"},
        {"`q`", "'`' (U+0060) is not in the RDS character set"},
        {"\xe6\x97\xa5", "'\xe6\x97\xa5' (U+65E5) is not in the RDS character set"},
        {"tab\there", "U+0009 is not in the RDS character set"},
        {"\xF0\x9F\x8E\xB5", "'\xF0\x9F\x8E\xB5' (U+1F3B5) is not in the RDS character set"},
        {"ok\xC3", "not valid UTF-8 at byte 3 (0xC3)"},
        {"\xC0\xAF", "not valid UTF-8 at byte 1 (0xC0)"},
        {"\xED\xA0\x80", "not valid UTF-8 at byte 1 (0xED)"},
        {"a\x80", "not valid UTF-8 at byte 2 (0x80)"},
    };
    for (const Case& c : cases) {
        const rds_charset::Encoded e = rds_charset::Encode(c.text);
        EXPECT_EQ(e.error, c.error) << c.text;
        EXPECT_EQ(e.codes, "");
    }
}

// Every displayable code stands for a character no other code has, so text
// encodes back to the code it was read from.
TEST(Charset, EveryDisplayableCodeRoundTrips)
{
    int displayable = 0;
    for (int code = 0; code < 256; ++code) {
        const std::optional<char32_t> c = rds_charset::ToUnicode(static_cast<std::uint8_t>(code));
        if (!c)
            continue;
        ++displayable;
        const rds_charset::Encoded e = rds_charset::Encode(Utf8(*c));
        EXPECT_EQ(e.codes, std::string(1, static_cast<char>(code))) << "code " << code;
    }
    // 0x20…0x7E and 0x80…0xFE.
    EXPECT_EQ(displayable, 95 + 127);
    EXPECT_FALSE(rds_charset::ToUnicode(0x0D));
    EXPECT_FALSE(rds_charset::ToUnicode(0xFF));
}
