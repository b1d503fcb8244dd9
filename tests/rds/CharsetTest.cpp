// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "receiver/RdsCharacterSet.h"
#include "rds/Charset.h"

namespace {

std::string Utf8(char32_t c)
{
    // Three bytes are the longest form built here, so c must not exceed U+FFFF. U+20AC takes the
    // last branch and gives E2 82 AC.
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
    // "\xAB" "5" stays split because a hex escape takes every hex digit that follows it, so
    // "\xAB5" would be read as one escape.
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
    // Byte positions in the messages count from 1, so the stray lead byte after "ok" is byte 3. A
    // control character such as the tab is named by its code point alone, without the quoted form.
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

namespace {

// The basic character set as the standard's code table G0 draws it, typed
// from the table column by column (code 0x20 + k), as Unicode code points; 0
// where the table has nothing. Not taken from the code under test.
constexpr std::array<char32_t, 224> standardTable = {
    // 0x20: the ASCII column, with the currency sign at 0x24
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    // 0x50: horizontal bar at 0x5E
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x2015, 0x005F,
    // 0x60: double vertical line at 0x60
    0x2016, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    // 0x70: macron at 0x7E, nothing at 0x7F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x00AF, 0,
    // 0x80: á à é è í ì ó ò ú ù Ñ Ç Ş ß ¡ Ĳ
    0x00E1, 0x00E0, 0x00E9, 0x00E8, 0x00ED, 0x00EC, 0x00F3, 0x00F2,
    0x00FA, 0x00F9, 0x00D1, 0x00C7, 0x015E, 0x00DF, 0x00A1, 0x0132,
    // 0x90: â ä ê ë î ï ô ö û ü ñ ç ş ğ ı ĳ
    0x00E2, 0x00E4, 0x00EA, 0x00EB, 0x00EE, 0x00EF, 0x00F4, 0x00F6,
    0x00FB, 0x00FC, 0x00F1, 0x00E7, 0x015F, 0x011F, 0x0131, 0x0133,
    // 0xA0: ª α © ‰ Ğ ě ň ő π € £ $ ← ↑ → ↓
    0x00AA, 0x03B1, 0x00A9, 0x2030, 0x011E, 0x011B, 0x0148, 0x0151,
    0x03C0, 0x20AC, 0x00A3, 0x0024, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0: º ¹ ² ³ ± İ ń ű µ ¿ ÷ ° ¼ ½ ¾ §
    0x00BA, 0x00B9, 0x00B2, 0x00B3, 0x00B1, 0x0130, 0x0144, 0x0171,
    0x00B5, 0x00BF, 0x00F7, 0x00B0, 0x00BC, 0x00BD, 0x00BE, 0x00A7,
    // 0xC0: Á À É È Í Ì Ó Ò Ú Ù Ř Č Š Ž Đ Ŀ
    0x00C1, 0x00C0, 0x00C9, 0x00C8, 0x00CD, 0x00CC, 0x00D3, 0x00D2,
    0x00DA, 0x00D9, 0x0158, 0x010C, 0x0160, 0x017D, 0x0110, 0x013F,
    // 0xD0: Â Ä Ê Ë Î Ï Ô Ö Û Ü ř č š ž đ ŀ
    0x00C2, 0x00C4, 0x00CA, 0x00CB, 0x00CE, 0x00CF, 0x00D4, 0x00D6,
    0x00DB, 0x00DC, 0x0159, 0x010D, 0x0161, 0x017E, 0x0111, 0x0140,
    // 0xE0: Ã Å Æ Œ ŷ Ý Õ Ø Þ Ŋ Ŕ Ć Ś Ź Ŧ ð
    0x00C3, 0x00C5, 0x00C6, 0x0152, 0x0177, 0x00DD, 0x00D5, 0x00D8,
    0x00DE, 0x014A, 0x0154, 0x0106, 0x015A, 0x0179, 0x0166, 0x00F0,
    // 0xF0: ã å æ œ ŵ ý õ ø þ ŋ ŕ ć ś ź ŧ, nothing at 0xFF
    0x00E3, 0x00E5, 0x00E6, 0x0153, 0x0175, 0x00FD, 0x00F5, 0x00F8,
    0x00FE, 0x014B, 0x0155, 0x0107, 0x015B, 0x017A, 0x0167, 0,
};

}

// The one table, as the generator encodes with it and the receiver shows
// it, code for code against the standard's; the controls below 0x20 stand
// for no character to send.
TEST(Charset, TheOneTableIsTheStandards)
{
    for (int code = 0; code < 0x20; ++code)
        EXPECT_FALSE(rds_charset::ToUnicode(static_cast<std::uint8_t>(code))) << "code " << code;
    for (int code = 0x20; code <= 0xFF; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const char32_t expected = standardTable[static_cast<std::size_t>(code - 0x20)];
        const std::optional<char32_t> c = rds_charset::ToUnicode(static_cast<std::uint8_t>(code));
        if (expected == 0) {
            EXPECT_FALSE(c);
            EXPECT_EQ(receiver::RdsCharacterSet::CodePoint(static_cast<std::uint8_t>(code)), U'\uFFFD');
            continue;
        }
        ASSERT_TRUE(c);
        EXPECT_EQ(static_cast<std::uint32_t>(*c), static_cast<std::uint32_t>(expected));
        EXPECT_EQ(rds_charset::FromUnicode(expected), code);
        EXPECT_EQ(static_cast<std::uint32_t>(receiver::RdsCharacterSet::CodePoint(static_cast<std::uint8_t>(code))),
                  static_cast<std::uint32_t>(expected));
    }
}

// Capital eth looks as capital D with stroke does and has no code of its
// own: both are sent as 0xCE, which reads back as the D with stroke; small
// eth and small d with stroke have codes of their own.
TEST(Charset, CapitalEthAndDWithStrokeShareTheirCode)
{
    const struct {
        const char* text;
        std::string codes;
        const char* readBack;
    } cases[] = {
        {"\u00d0", "\xCE", "\u0110"},
        {"\u0110", "\xCE", "\u0110"},
        {"\u00f0", "\xEF", "\u00f0"},
        {"\u0111", "\xDE", "\u0111"},
        {"\u00d0ORA", "\xCE" "ORA", "\u0110ORA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const rds_charset::Encoded e = rds_charset::Encode(c.text);
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.codes, c.codes);
        const std::vector<std::uint8_t> codes(e.codes.begin(), e.codes.end());
        EXPECT_EQ(receiver::RdsCharacterSet::ToUtf8(codes), c.readBack);
    }
}
