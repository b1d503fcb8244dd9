// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void JsonWriter::BeforeValue()
{
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!levels.empty()) {
        text += levels.back().empty ? "\n" : ",\n";
        levels.back().empty = false;
        text.append(2 * levels.size(), ' ');
    }
}

JsonWriter& JsonWriter::Key(std::string_view key)
{
    BeforeValue();
    Quote(key);
    text += ": ";
    afterKey = true;
    return *this;
}

void JsonWriter::Open(char bracket)
{
    BeforeValue();
    text += bracket;
    levels.push_back({});
}

void JsonWriter::Close(char bracket)
{
    const bool empty = levels.back().empty;
    levels.pop_back();
    if (!empty) {
        text += '\n';
        text.append(2 * levels.size(), ' ');
    }
    text += bracket;
}

JsonWriter& JsonWriter::BeginObject()
{
    Open('{');
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    Close('}');
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    Open('[');
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    Close(']');
    return *this;
}

JsonWriter& JsonWriter::Number(double value)
{
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.10g", value == 0.0 ? 0.0 : value);
    text += digits;
    return *this;
}

JsonWriter& JsonWriter::Integer(long long value)
{
    BeforeValue();
    text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Boolean(bool value)
{
    BeforeValue();
    text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    text += "null";
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value)
{
    BeforeValue();
    Quote(value);
    return *this;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of s, or 0 when
// it is not one: a stray continuation byte, a lead byte without its
// continuations, an overlong form, a surrogate or a code point beyond U+10FFFF.
std::size_t SequenceLength(std::string_view s)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    char32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}

// Text that is not UTF-8 (a file name in another encoding, say) would make
// the whole document unreadable to a JSON parser: each byte that is not part
// of a well-formed sequence becomes U+FFFD, the replacement character.
void JsonWriter::Quote(std::string_view value)
{
    text += '"';
    while (!value.empty()) {
        const std::size_t length = SequenceLength(value);
        const auto byte = static_cast<unsigned char>(value[0]);
        if (length == 0) {
            text += "\\ufffd";
        } else if (byte == '"' || byte == '\\') {
            text += '\\';
            text += value[0];
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            text += escaped;
        } else {
            text.append(value.substr(0, length));
        }
        value.remove_prefix(std::max<std::size_t>(length, 1));
    }
    text += '"';
}
