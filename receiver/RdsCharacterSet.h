// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace receiver {

// RDS text as a receiver shows it: each code as the character the RDS
// basic character set gives it (rds/charset/CharacterTable.h). Of the
// control codes, 0x0A (line feed) and 0x0B (end of headline) come through
// as themselves and 0x1F as a soft hyphen; 0x0D ends a RadioText before it
// is converted. Unassigned codes become U+FFFD.
class RdsCharacterSet {
public:
    static char32_t CodePoint(std::uint8_t code);
    static std::string ToUtf8(std::span<const std::uint8_t> codes);
};

}
