// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlLine.h"

#include <algorithm>

namespace {

// Reads and writes the NAME=VALUE notation of control lines. Settings walks the text once with a
// single index, cutting out a name, then a quoted or bare value, and stops with a reason at the
// first error. Quote is its counterpart for one value, and both rest on the same notion of a
// blank: space or tab.
bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

}

// No value returned means success. After a refusal, settings may still hold the pairs read before
// the error.
std::optional<std::string> ControlLine::Settings(std::string_view text, std::vector<Setting>& settings)
{
    settings.clear();
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && Blank(text[at]))
            ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        const std::size_t nameStart = at;
        while (at < text.size() && text[at] != '=' && !Blank(text[at]) && text[at] != '"')
            ++at;
        const std::string name(text.substr(nameStart, at - nameStart));
        // The message shows the name with the character that stopped it, at most 32 bytes: "FOO
        // BAR" is refused as 'FOO '.
        if (name.empty() || at == text.size() || text[at] != '=')
            return std::string(1, '\'').append(text.substr(nameStart, std::min<std::size_t>(at - nameStart + 1, 32)))
                .append("' is not NAME=VALUE");
        ++at;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            ++at;
            for (;;) {
                if (at == text.size())
                    return name + ": the quoted value does not end";
                const char c = text[at++];
                if (c == '"')
                    break;
                if (c == '\\') {
                    if (at == text.size() || (text[at] != '"' && text[at] != '\\'))
                        return name + ": a backslash in quotes escapes only \" and \\";
                    value += text[at++];
                    continue;
                }
                value += c;
            }
            // Without this, A="x"B=1 would pass as two settings with no blank between them.
            if (at < text.size() && !Blank(text[at]))
                return name + ": a blank must follow the closing quote";
        } else {
            // Only a blank ends a bare value, so A=b=c gives A the value b=c, and a backslash here
            // stands for itself.
            while (at < text.size() && !Blank(text[at])) {
                if (text[at] == '"')
                    return name + ": a quote inside an unquoted value; quote the whole value";
                value += text[at++];
            }
        }
        settings.push_back({name, std::move(value)});
        skipBlanks();
    }
    if (settings.empty())
        return "no NAME=VALUE given";
    return std::nullopt;
}

std::string ControlLine::Quote(std::string_view value)
{
    // The cast keeps bytes from 0x80 up, as in UTF-8, from comparing as negative where char is
    // signed and being taken for control characters.
    const bool bare = !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        return Blank(c) || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (bare)
        return std::string(value);
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}
