// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/charset/CharacterTable.h"

#include <array>

namespace rds_charset {
namespace {

// 0x80…0xFF, sixteen to a column of the code table; 0 marks the code that has
// no character. 0xCE is capital D with stroke (U+0110), not capital eth
// (U+00D0): the codes 0xCA to 0xCF are the capitals of the small letters
// sixteen codes on (ř č š ž đ ŀ), and 0xDE is small d with stroke (U+0111),
// the Croatian letter; small eth has a code of its own, 0xEF.
constexpr std::array<char32_t, 128> upperHalf = {
    U'á', U'à', U'é', U'è', U'í', U'ì', U'ó', U'ò', U'ú', U'ù', U'Ñ', U'Ç', U'Ş', U'ß', U'¡', U'Ĳ',
    U'â', U'ä', U'ê', U'ë', U'î', U'ï', U'ô', U'ö', U'û', U'ü', U'ñ', U'ç', U'ş', U'ğ', U'ı', U'ĳ',
    U'ª', U'α', U'©', U'‰', U'Ğ', U'ě', U'ň', U'ő', U'π', U'€', U'£', U'$', U'←', U'↑', U'→', U'↓',
    U'º', U'¹', U'²', U'³', U'±', U'İ', U'ń', U'ű', U'µ', U'¿', U'÷', U'°', U'¼', U'½', U'¾', U'§',
    U'Á', U'À', U'É', U'È', U'Í', U'Ì', U'Ó', U'Ò', U'Ú', U'Ù', U'Ř', U'Č', U'Š', U'Ž', U'Đ', U'Ŀ',
    U'Â', U'Ä', U'Ê', U'Ë', U'Î', U'Ï', U'Ô', U'Ö', U'Û', U'Ü', U'ř', U'č', U'š', U'ž', U'đ', U'ŀ',
    U'Ã', U'Å', U'Æ', U'Œ', U'ŷ', U'Ý', U'Õ', U'Ø', U'Þ', U'Ŋ', U'Ŕ', U'Ć', U'Ś', U'Ź', U'Ŧ', U'ð',
    U'ã', U'å', U'æ', U'œ', U'ŵ', U'ý', U'õ', U'ø', U'þ', U'ŋ', U'ŕ', U'ć', U'ś', U'ź', U'ŧ', 0,
};

constexpr char32_t capitalEth = U'Ð';
constexpr std::uint8_t capitalDWithStroke = 0xCE;

}

std::optional<char32_t> ToUnicode(std::uint8_t code)
{
    switch (code) {
    case 0x24: return U'¤';
    case 0x5E: return U'―';
    case 0x60: return U'‖';
    case 0x7E: return U'¯';
    default: break;
    }
    if (code >= 0x20 && code < 0x7F)
        return static_cast<char32_t>(code);
    if (code >= 0x80 && upperHalf[code - 0x80] != 0)
        return upperHalf[code - 0x80];
    return std::nullopt;
}

std::optional<std::uint8_t> FromUnicode(char32_t c)
{
    if (c == capitalEth)
        return capitalDWithStroke;
    for (int code = 0x20; code <= 0xFF; ++code) {
        if (ToUnicode(static_cast<std::uint8_t>(code)) == c)
            return static_cast<std::uint8_t>(code);
    }
    return std::nullopt;
}

}
