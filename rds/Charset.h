// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The RDS basic character set (code table G0) that PS, RadioText and PTYN
// are sent in: one byte per character, ASCII-like between 0x20 and 0x7D
// except 0x24 (currency sign ¤), 0x5E (horizontal bar ―), 0x60 (double
// vertical line ‖) and 0x7E (macron ¯), and accented Latin letters, a few
// Greek letters and signs from 0x80 to 0xFE. Only the displayable characters
// are accepted from text; the control codes (0x0D ends a RadioText) are the
// group encoders' business.
namespace rds_charset {

// The character a displayable code stands for, or nothing for a control code
// or an unassigned one.
std::optional<char32_t> ToUnicode(std::uint8_t code);

// utf8: text in UTF-8. On success the codes, one byte per character; on
// failure the reason, naming the character (or the byte) that cannot be sent.
struct Encoded {
    std::string codes;
    std::string error;   // empty on success
};
Encoded Encode(std::string_view utf8);

// A printable name of a code point for messages: 'é' (U+00E9).
std::string Describe(char32_t c);

}
