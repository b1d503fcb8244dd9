// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace analysis {

// The RDS basic character set as Unicode. 0x20–0x7D follow ASCII except
// 0x24 (¤, the dollar sign sits at 0xAB), 0x5E (―), 0x60 (‖) and 0x7E (¯);
// 0x80–0xFE hold the accented and other letters of the European languages.
// Of the control codes, 0x0A (line feed) and 0x0B (end of headline) come
// through as themselves and 0x1F as a soft hyphen; 0x0D ends a RadioText
// before it is converted. Unassigned codes become U+FFFD.
class RdsCharacterSet {
public:
    static char32_t CodePoint(std::uint8_t code);
    static std::string ToUtf8(std::span<const std::uint8_t> codes);
};

}
