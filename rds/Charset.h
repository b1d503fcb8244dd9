// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "rds/charset/CharacterTable.h"

// Text into the RDS basic character set (rds/charset/CharacterTable.h).
// Only the displayable characters are accepted from text; the control
// codes (0x0D ends a RadioText) are the group encoders' business.
namespace rds_charset {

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
