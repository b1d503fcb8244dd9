// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsCharacterSet.h"

#include "rds/charset/CharacterTable.h"

namespace receiver {

namespace {

// Turns RDS text codes into UTF-8, one character for each code: CodePoint settles the control
// codes before it asks the table, and AppendUtf8 writes the result in one to three bytes.
constexpr char32_t unassigned = U'\uFFFD';

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00AD, for example, becomes 0xC0 | 2 = 0xC2 and 0x80 | 0x2D = 0xAD.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Every code point of the set lies in the basic multilingual plane.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}

char32_t RdsCharacterSet::CodePoint(std::uint8_t code)
{
    switch (code) {
    case 0x0A: return U'\n';
    case 0x0B: return U'\v';
    case 0x1F: return U'\u00AD';
    default: return rds_charset::ToUnicode(code).value_or(unassigned);
    }
}

std::string RdsCharacterSet::ToUtf8(std::span<const std::uint8_t> codes)
{
    std::string out;
    // One byte per code is the least needed; longer characters make the string grow.
    out.reserve(codes.size());
    for (std::uint8_t code : codes)
        AppendUtf8(out, CodePoint(code));
    return out;
}

}
