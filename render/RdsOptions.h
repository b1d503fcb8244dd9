#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rds/ProgrammeClock.h"
#include "rds/RdsContent.h"
#include "rds/RdsSettings.h"

// What a render sends as RDS: the content the generator starts with and,
// for --ct, the programme's clock at the first frame.
struct RdsSetup {
    RdsContent content;
    std::optional<programme_clock::Anchor> clock;
};

// The RDS options of tarnex-render (--rds, --pi, --ps, …), taken one at a
// time while the command line is read, each value checked as it comes, and
// checked together once it has been read. Errors are UsageErrors whose
// message names the option.
class RdsOptions {
public:
    // Whether option is an RDS option; if it is, it is taken: value()
    // reads its value, for the options that take one, and noValue() refuses
    // a value attached to a switch (--tp=on).
    bool Take(std::string_view option, const std::function<std::string_view()>& value,
              const std::function<void()>& noValue);

    // After the last option: nothing without --rds, else what the render
    // sends.
    std::optional<RdsSetup> Finish() const;

private:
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
