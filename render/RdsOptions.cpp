#include "render/RdsOptions.h"

#include "rds/RdsOptionNames.h"
#include "render/CommandLine.h"

bool RdsOptions::Take(std::string_view option, const std::function<std::string_view()>& value,
                      const std::function<void()>& noValue)
{
    if (option == "--rds") {
        noValue();
        rds = true;
        return true;
    }
    const RdsOptionName* found = FindRdsOption(option);
    if (!found && option != "--start-time")
        return false;
    if (firstOption.empty())
        firstOption = option;
    if (option == "--start-time") {
        const programme_clock::Parsed parsed = programme_clock::ParseIso8601(value());
        if (!parsed.error.empty())
            throw UsageError("--start-time: " + parsed.error);
        start = parsed.anchor;
        return true;
    }
    std::string_view given = "ON";
    if (found->takesValue) {
        given = value();
        // The settings take 1|0 and M|S too; the option names the words.
        if (option == "--ms" && given != "music" && given != "speech")
            throw UsageError("invalid value '" + std::string(given) + "' for --ms (music, speech)");
    } else {
        noValue();
    }
    if (const auto error = settings.Set(found->setting, given))
        throw UsageError(std::string(option) + ": " + error->reason);

    if (option == "--pi")
        piGiven = true;
    else if (option == "--rt-plus")
        rtPlus = true;
    else if (option == "--ct")
        clockTime = true;
    else if (option == "--rt-title" || option == "--rt-artist")
        (option == "--rt-title" ? title : artist) = !given.empty();
    return true;
}

std::optional<RdsSetup> RdsOptions::Finish() const
{
    if (!rds) {
        if (!firstOption.empty())
            throw UsageError(firstOption + " needs --rds");
        return std::nullopt;
    }
    if (!piGiven)
        throw UsageError("--rds needs --pi, the station's programme identification (4 hex digits)");
    if (clockTime && !start)
        throw UsageError("--ct needs --start-time, the programme's date and time at its first sample "
                         "(a render's clock is the programme's, not this machine's)");
    if (start && !clockTime)
        throw UsageError("--start-time needs --ct");
    if (!rtPlus && (title || artist))
        throw UsageError(std::string(title ? "--rt-title" : "--rt-artist") + " needs --rt-plus");
    if (rtPlus && !title && !artist)
        throw UsageError("--rt-plus needs --rt-title or --rt-artist");

    RdsSetup setup;
    if (const auto error = settings.Build(setup.content))
        throw UsageError(RdsOptionOf(error->setting) + ": " + error->reason);
    setup.clock = start;
    return setup;
}
