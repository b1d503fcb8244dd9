// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "monitor/MonitorSecond.h"

// What the live monitor writes about a second: a status line for a person,
// the part of it whose change deserves a journal line, and one JSON object
// on one line for other systems. `second` is null for a second in which no
// composite arrived.
namespace monitor_text {

struct View {
    const MonitorSecond* second;
    std::vector<std::string_view> alarms;   // raised, by name
    double fullScaleKHz;
    std::string timeUtc;                    // "2027-01-04T09:41:00Z"
};

std::string StatusLine(const View& view);
// Input, pilot present, PI, PS and the raised alarms: a journal gets a line
// when this changes, not every second.
std::string ChangeKey(const View& view);
// Ended by a newline; schema tarnex-measure-live/1.
std::string JsonLine(const View& view);
// The wall clock now, as View::timeUtc writes it.
std::string UtcNow();

}
