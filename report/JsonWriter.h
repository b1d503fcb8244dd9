// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes one JSON document into a string, indented by two spaces per level,
// members in the order written. Numbers keep ten significant digits; NaN and
// the infinities, which JSON lacks, are written as null.
class JsonWriter {
public:
    // Inside an object every value needs its key first: Key("a").Number(1).
    JsonWriter& Key(std::string_view key);
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Number(double value);
    JsonWriter& Integer(long long value);
    JsonWriter& Boolean(bool value);
    JsonWriter& String(std::string_view value);
    JsonWriter& Null();

    // The document, ended by a newline.
    std::string Text() const { return text + "\n"; }

private:
    void BeforeValue();
    void Quote(std::string_view value);
    void Open(char bracket);
    void Close(char bracket);

    std::string text;
    struct Level {
        bool empty = true;
    };
    std::vector<Level> levels;
    bool afterKey = false;
};
