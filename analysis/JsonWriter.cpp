/*
 * Builds indented JSON text piece by piece as its methods are called. Values and keys first pass
 * through BeforeValue, which uses afterKey and the stack in levels to decide on comma, line break
 * and indentation. Open and Close push and pop that stack, so Begin and End calls must pair up,
 * and inside an object a value must follow its Key. Nothing here checks that order.
 */
#include "analysis/JsonWriter.h"

#include <cmath>
#include <cstdio>

void JsonWriter::BeforeValue()
{
    if (afterKey) {
        // The value belongs on its key's line, and the comma was already written before the key.
        afterKey = false;
        return;
    }
    if (!levels.empty()) {
        text += levels.back().empty ? "\n" : ",\n";
        levels.back().empty = false;
        // Two spaces per open level: a member of an object inside the outermost one is indented by
        // four.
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
    // Read before the pop removes it. An empty container closes right behind its opening bracket,
    // as {} or [].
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
    // JSON has no notation for NaN or infinity. Null does its own BeforeValue, so this return has
    // to come before the one below.
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    char digits[32];
    // Negative zero compares equal to 0.0 and is replaced, so that "-0" does not appear.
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

void JsonWriter::Quote(std::string_view value)
{
    text += '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    text += '"';
}
