// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/Charset.h"

#include <cstdio>

namespace rds_charset {
namespace {

// The reading of one UTF-8 sequence: its code point and its length, or a
// length of 0 when the bytes are not well-formed UTF-8.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0;
};

// Needs at least one byte, since the lead is read unchecked; the loop condition in Encode sees to
// that.
Decoded DecodeOne(std::string_view s)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t c;
    char32_t lowest;
    if (lead < 0x80) {
        return {lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead's marker bits give the length and are masked off; lowest is the smallest code
        // point that needs this length, for the overlong test below. C3 A9 starts with c = 0x03,
        // then (0x03 << 6) | 0x29 = 0xE9, é.
        length = 2, c = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, lowest = 0x10000;
    } else {
        // A continuation byte (0x80…0xBF) cannot lead a sequence, nor can 0xF8 and above.
        return {};
    }
    // The text ends inside the sequence; without this test the loop would read past the view.
    if (s.size() < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {};
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if (c < lowest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {};
    return {c, length};
}

// The reverse of DecodeOne: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. It does not
// check c, so the caller must pass a valid code point.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}

std::string Describe(char32_t c)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c));
    // Control characters are given by number alone, so that none gets into a message raw.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return number;
    std::string text = "'";
    AppendUtf8(text, c);
    return text + "' (" + number + ")";
}

Encoded Encode(std::string_view utf8)
{
    Encoded result;
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = DecodeOne(utf8.substr(i));
        // Both failures drop the codes gathered so far, so a caller never gets half a text. The
        // position in the message counts bytes, not characters, from 1.
        if (d.length == 0) {
            char message[64];
            std::snprintf(message, sizeof message, "not valid UTF-8 at byte %zu (0x%02X)", i + 1,
                static_cast<unsigned>(static_cast<unsigned char>(utf8[i])));
            result.error = message;
            result.codes.clear();
            return result;
        }
        const std::optional<std::uint8_t> code = FromUnicode(d.c);
        if (!code) {
            result.error = Describe(d.c) + " is not in the RDS character set";
            result.codes.clear();
            return result;
        }
        result.codes += static_cast<char>(*code);
        // A decoded length is at least 1 here, so the loop always moves on.
        i += d.length;
    }
    return result;
}

}
