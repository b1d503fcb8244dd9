// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/RdsCharacterSet.h"

#include <array>

namespace analysis {

namespace {

// The replacement character, returned for codes without a meaning; it also fills the table's last
// place, 0xFF.
constexpr char32_t unassigned = U'\uFFFD';

// 0x80 … 0xFF, sixteen to a row.
constexpr std::array<char32_t, 128> upperHalf = {
    U'á', U'à', U'é', U'è', U'í', U'ì', U'ó', U'ò', U'ú', U'ù', U'Ñ', U'Ç', U'Ş', U'ß', U'¡', U'Ĳ',
    U'â', U'ä', U'ê', U'ë', U'î', U'ï', U'ô', U'ö', U'û', U'ü', U'ñ', U'ç', U'ş', U'ğ', U'ı', U'ĳ',
    U'ª', U'α', U'©', U'‰', U'Ğ', U'ě', U'ň', U'ő', U'π', U'€', U'£', U'$', U'←', U'↑', U'→', U'↓',
    U'º', U'¹', U'²', U'³', U'±', U'İ', U'ń', U'ű', U'µ', U'¿', U'÷', U'°', U'¼', U'½', U'¾', U'§',
    U'Á', U'À', U'É', U'È', U'Í', U'Ì', U'Ó', U'Ò', U'Ú', U'Ù', U'Ř', U'Č', U'Š', U'Ž', U'Đ', U'Ŀ',
    U'Â', U'Ä', U'Ê', U'Ë', U'Î', U'Ï', U'Ô', U'Ö', U'Û', U'Ü', U'ř', U'č', U'š', U'ž', U'đ', U'ŀ',
    U'Ã', U'Å', U'Æ', U'Œ', U'ŷ', U'Ý', U'Õ', U'Ø', U'Þ', U'Ŋ', U'Ŕ', U'Ć', U'Ś', U'Ź', U'Ŧ', U'ð',
    U'ã', U'å', U'æ', U'œ', U'ŵ', U'ý', U'õ', U'ø', U'þ', U'ŋ', U'ŕ', U'ć', U'ś', U'ź', U'ŧ', unassigned,
};

// Appends one code point in one, two or three bytes. U+00E9 (é) takes two: 0xC0 | 3 and 0x80 |
// 0x29, giving C3 A9. U+20AC (€) takes three: E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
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
    // These codes come first because 0x24, 0x5E and 0x60 also lie in the range passed through as
    // ASCII below, where they would come out as $, ^ and `.
    switch (code) {
    case 0x0A: return U'\n';
    case 0x0B: return U'\v';
    case 0x1F: return U'\u00AD';
    case 0x24: return U'¤';
    case 0x5E: return U'―';
    case 0x60: return U'‖';
    case 0x7E: return U'¯';
    default: break;
    }
    // The table begins at 0x80, so 0xAB reads entry 43, the dollar sign. The 128 entries cover
    // every value a byte can still have here.
    if (code >= 0x80)
        return upperHalf[code - 0x80u];
    if (code >= 0x20 && code < 0x7F)
        return code;
    // Reached by 0x7F and by the control codes not listed in the switch, 0x0D among them.
    return unassigned;
}

std::string RdsCharacterSet::ToUtf8(std::span<const std::uint8_t> codes)
{
    std::string out;
    // A lower bound, not the final length: one code can grow to three bytes, and the string then
    // enlarges itself.
    out.reserve(codes.size());
    for (std::uint8_t code : codes)
        AppendUtf8(out, CodePoint(code));
    return out;
}

}
