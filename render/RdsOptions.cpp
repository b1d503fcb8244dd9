// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/RdsOptions.h"

#include "cli/UsageError.h"
#include "rds/RdsOptionNames.h"

// Collects the RDS options during the parse and judges them together afterwards. The callbacks
// added here pass each value to Take, which stores it in settings or start and notes in flags what
// Finish needs to know. Finish then checks which options depend on each other and builds the
// content, so it must run after the last option.
void RdsOptions::AddTo(std::vector<cli::Option>& options)
{
    // Does not go through Take, so firstOption names only options that need --rds.
    options.emplace_back("--rds", [this] { rds = true; });
    options.emplace_back("--start-time", [this](auto option, auto value) { Take(option, value, nullptr); });
    for (const RdsOptionName& name : rdsOptionNames) {
        if (name.takesValue)
            options.emplace_back(name.option, [this, &name](auto option, auto value) { Take(option, value, &name); });
        else
            options.emplace_back(name.option, [this, &name] { Take(name.option, "ON", &name); });
    }
}

void RdsOptions::Take(std::string_view option, std::string_view given, const RdsOptionName* name)
{
    if (firstOption.empty())
        firstOption = option;
    if (!name) {
        const programme_clock::Parsed parsed = programme_clock::ParseIso8601(given);
        if (!parsed.error.empty())
            throw cli::UsageError("--start-time: " + parsed.error);
        start = parsed.anchor;
        return;
    }
    // The settings take 1|0 and M|S too; the option names the words.
    if (option == "--ms" && given != "music" && given != "speech")
        throw cli::InvalidValue(option, given, "music, speech");
    // A refused value throws here, before the flags below are touched.
    if (const auto error = settings.Set(name->setting, given))
        throw cli::UsageError(std::string(option) + ": " + error->reason);

    // An empty title or artist does not count as given, and a repeated option replaces the earlier
    // answer: a title followed by an empty one leaves title false.
    if (option == "--pi")
        piGiven = true;
    else if (option == "--rt-plus")
        rtPlus = true;
    else if (option == "--ct")
        clockTime = true;
    else if (option == "--rt-title" || option == "--rt-artist")
        (option == "--rt-title" ? title : artist) = !given.empty();
}

std::optional<RdsSetup> RdsOptions::Finish() const
{
    if (!rds) {
        if (!firstOption.empty())
            throw cli::UsageError(firstOption + " needs --rds");
        return std::nullopt;
    }
    if (!piGiven)
        throw cli::UsageError("--rds needs --pi, the station's programme identification (4 hex digits)");
    // Past this check and the next, start is set exactly when --ct was given, so setup.clock needs
    // no test of its own.
    if (clockTime && !start)
        throw cli::UsageError("--ct needs --start-time, the programme's date and time at its first sample "
                              "(a render's clock is the programme's, not this machine's)");
    if (start && !clockTime)
        throw cli::UsageError("--start-time needs --ct");
    if (!rtPlus && (title || artist))
        throw cli::UsageError(std::string(title ? "--rt-title" : "--rt-artist") + " needs --rt-plus");
    if (rtPlus && !title && !artist)
        throw cli::UsageError("--rt-plus needs --rt-title or --rt-artist");

    RdsSetup setup;
    // The error names a setting; RdsOptionOf turns it into the option the user typed.
    if (const auto error = settings.Build(setup.content))
        throw cli::UsageError(RdsOptionOf(error->setting) + ": " + error->reason);
    setup.clock = start;
    return setup;
}
