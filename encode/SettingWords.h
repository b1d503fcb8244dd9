// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TimeConstant.h"

// The words in which the command line and the control channel name the
// encoder's settings, matched without regard to case: "50", "75", "none" for
// the pre-emphasis, "on" and "off" for a switch.
class SettingWords {
public:
    static std::optional<TimeConstant> PreEmphasis(std::string_view word);
    static std::string_view PreEmphasisWord(TimeConstant tc);
    // As people read it: "50 µs", "75 µs", "none".
    static std::string PreEmphasisShown(TimeConstant tc);
    static std::optional<bool> Switch(std::string_view word);
    static std::string_view SwitchWord(bool on) { return on ? "on" : "off"; }
    // Case-blind equality of ASCII words.
    static bool Same(std::string_view a, std::string_view b);
};
