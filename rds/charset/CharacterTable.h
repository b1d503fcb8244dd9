// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

// The RDS basic character set (code table G0) that PS, RadioText and PTYN
// are sent in: one byte per character, ASCII-like between 0x20 and 0x7D
// except 0x24 (currency sign ¤), 0x5E (horizontal bar ―), 0x60 (double
// vertical line ‖) and 0x7E (macron ¯), and accented Latin letters, a few
// Greek letters and signs from 0x80 to 0xFE. The codes below 0x20 are
// controls, 0x7F and 0xFF stand for nothing.
namespace rds_charset {

// The character a displayable code stands for, or nothing for a control code
// or an unassigned one.
std::optional<char32_t> ToUnicode(std::uint8_t code);

// The code that stands for c, or nothing where the set has no code for it.
// Capital eth (Ð, U+00D0) is sent as 0xCE, which stands for capital D with
// stroke (Đ, U+0110): the two look alike, and the set has no other code for it.
std::optional<std::uint8_t> FromUnicode(char32_t c);

}
