// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/Charset.h"

#include <array>
#include <cstdio>

namespace rds_charset {
namespace {

// 0x80…0xFF, sixteen to a column of the code table; 0 marks the code that has
// no character.
constexpr std::array<char32_t, 128> upperHalf = {
    U'á', U'à', U'é', U'è', U'í', U'ì', U'ó', U'ò', U'ú', U'ù', U'Ñ', U'Ç', U'Ş', U'ß', U'¡', U'Ĳ',
    U'â', U'ä', U'ê', U'ë', U'î', U'ï', U'ô', U'ö', U'û', U'ü', U'ñ', U'ç', U'ş', U'ğ', U'ı', U'ĳ',
    U'ª', U'α', U'©', U'‰', U'Ğ', U'ě', U'ň', U'ő', U'π', U'€', U'£', U'$', U'←', U'↑', U'→', U'↓',
    U'º', U'¹', U'²', U'³', U'±', U'İ', U'ń', U'ű', U'µ', U'¿', U'÷', U'°', U'¼', U'½', U'¾', U'§',
    U'Á', U'À', U'É', U'È', U'Í', U'Ì', U'Ó', U'Ò', U'Ú', U'Ù', U'Ř', U'Č', U'Š', U'Ž', U'Ð', U'Ŀ',
    U'Â', U'Ä', U'Ê', U'Ë', U'Î', U'Ï', U'Ô', U'Ö', U'Û', U'Ü', U'ř', U'č', U'š', U'ž', U'đ', U'ŀ',
    U'Ã', U'Å', U'Æ', U'Œ', U'ŷ', U'Ý', U'Õ', U'Ø', U'Þ', U'Ŋ', U'Ŕ', U'Ć', U'Ś', U'Ź', U'Ŧ', U'ð',
    U'ã', U'å', U'æ', U'œ', U'ŵ', U'ý', U'õ', U'ø', U'þ', U'ŋ', U'ŕ', U'ć', U'ś', U'ź', U'ŧ', 0,
};

// The reading of one UTF-8 sequence: its code point and its length, or a
// length of 0 when the bytes are not well-formed UTF-8.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0;
};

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
        length = 2, c = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, lowest = 0x10000;
    } else {
        return {};
    }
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

std::optional<std::uint8_t> FromUnicode(char32_t c)
{
    for (int code = 0x20; code <= 0xFF; ++code) {
        if (ToUnicode(static_cast<std::uint8_t>(code)) == c)
            return static_cast<std::uint8_t>(code);
    }
    return std::nullopt;
}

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

std::string Describe(char32_t c)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c));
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
        i += d.length;
    }
    return result;
}

}
