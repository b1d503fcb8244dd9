// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

// The command-line options that set one RDS setting each (RdsSettings'
// names), as every program that takes RDS options spells them; a switch
// sets its setting to ON.
struct RdsOptionName {
    std::string_view option;
    std::string_view setting;
    bool takesValue;
};

inline constexpr std::array<RdsOptionName, 15> rdsOptionNames = {{
    {"--pi", "PI", true},
    {"--ps", "PS", true},
    {"--rt", "RT", true},
    {"--pty", "PTY", true},
    {"--tp", "TP", false},
    {"--ta", "TA", false},
    {"--ms", "MS", true},
    {"--af", "AF", true},
    {"--rds-level", "LEVEL", true},
    {"--rt-plus", "RTPLUS", false},
    {"--rt-title", "RTTITLE", true},
    {"--rt-artist", "RTARTIST", true},
    {"--ecc", "ECC", true},
    {"--ptyn", "PTYN", true},
    {"--ct", "CT", false},
}};

// The entry for `option`, or null.
inline const RdsOptionName* FindRdsOption(std::string_view option)
{
    for (const RdsOptionName& name : rdsOptionNames)
        if (name.option == option)
            return &name;
    return nullptr;
}

// The option that sets `setting`, for a message; the setting's own name when
// no option does.
inline std::string RdsOptionOf(std::string_view setting)
{
    for (const RdsOptionName& name : rdsOptionNames)
        if (name.setting == setting)
            return std::string(name.option);
    return std::string(setting);
}
