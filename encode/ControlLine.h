// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of a control line that gives settings as NAME=VALUE, blank-
// separated: a value in double quotes may hold blanks, with \" and \\ for
// a quote and a backslash; an unquoted value ends at the next blank and
// holds no quote; NAME= and NAME="" give an empty value. STATUS writes its
// values the same way (Quote), so a script reads them with the same rules.
class ControlLine {
public:
    struct Setting {
        std::string name;
        std::string value;
    };

    // The settings of `text`, or the reason it is no list of them.
    static std::optional<std::string> Settings(std::string_view text, std::vector<Setting>& settings);

    // value as it is read back: bare when it is not empty and holds no
    // blank, quote, backslash or control character, otherwise in quotes.
    static std::string Quote(std::string_view value);
};
