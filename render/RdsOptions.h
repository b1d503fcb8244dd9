// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OptionParser.h"
#include "rds/ProgrammeClock.h"
#include "rds/RdsContent.h"
#include "rds/RdsOptionNames.h"
#include "rds/RdsSettings.h"

// What a render sends as RDS: the content the generator starts with and,
// for --ct, the programme's clock at the first frame.
struct RdsSetup {
    RdsContent content;
    std::optional<programme_clock::Anchor> clock;
};

// The RDS options of tarnex-render (--rds, --pi, --ps, …), taken one at a
// time while the command line is read, each value checked as it comes, and
// checked together once it has been read. Errors are cli::UsageErrors whose
// message names the option.
class RdsOptions {
public:
    // Adds the RDS options to a command line's table; they fill this object,
    // which must outlive the parse.
    void AddTo(std::vector<cli::Option>& options);

    // After the last option: nothing without --rds, else what the render
    // sends.
    std::optional<RdsSetup> Finish() const;

private:
    // An option given: --start-time (name null) or one that sets the RDS
    // setting name names, its value as the setting takes it.
    void Take(std::string_view option, std::string_view given, const RdsOptionName* name);

    RdsSettings settings;
    bool rds = false;
    // The first RDS option given, for the complaint when --rds is missing.
    std::string firstOption;
    bool piGiven = false;
    bool rtPlus = false;
    bool title = false;    // title: an RT+ title given
    bool artist = false;   // artist: an RT+ artist given
    bool clockTime = false;
    std::optional<programme_clock::Anchor> start;
};
