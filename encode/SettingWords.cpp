// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/SettingWords.h"

#include <algorithm>
#include <utility>

namespace {

// Maps setting words to values and back. One table serves both directions of the pre-emphasis, so
// a word added here is both accepted and shown. Lookups compare through Same, and an unknown word
// gives no value.
constexpr std::pair<std::string_view, TimeConstant> preEmphasisWords[] = {
    {"50", TC_50us}, {"75", TC_75us}, {"none", TC_none}};

// Plain ASCII arithmetic, independent of the locale; other bytes stay as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}

bool SettingWords::Same(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<TimeConstant> SettingWords::PreEmphasis(std::string_view word)
{
    for (const auto& [name, tc] : preEmphasisWords)
        if (Same(word, name))
            return tc;
    return std::nullopt;
}

std::string_view SettingWords::PreEmphasisWord(TimeConstant tc)
{
    for (const auto& [name, choice] : preEmphasisWords)
        if (choice == tc)
            return name;
    return "none";
}

std::string SettingWords::PreEmphasisShown(TimeConstant tc)
{
    const std::string word(PreEmphasisWord(tc));
    return tc == TC_none ? word : word + " µs";
}

// The empty result keeps an unknown word apart from "off".
std::optional<bool> SettingWords::Switch(std::string_view word)
{
    if (Same(word, "on"))
        return true;
    if (Same(word, "off"))
        return false;
    return std::nullopt;
}
