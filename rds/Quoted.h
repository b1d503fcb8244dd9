// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// 'value', as error messages quote what was given.
inline std::string Quoted(std::string_view value)
{
    std::string q;
    q.reserve(value.size() + 2);
    q += '\'';
    q += value;
    q += '\'';
    return q;
}
