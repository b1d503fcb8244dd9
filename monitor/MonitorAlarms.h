// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/MonitorSecond.h"

// What the live monitor holds a composite to, and the alarms it raises
// when the composite breaks it. Each alarm is judged once a second: it is
// raised after `raiseAfter` bad seconds in a row, so within raiseAfter + 1 s
// of the fault (the first second may be bad only in part), and cleared
// after `clearAfter` good seconds in a row. A second that says nothing
// about an alarm (no PI received, no pilot to measure the frequency of)
// leaves it as it is.
enum class Alarm { inputLost, pilotLost, pilotFrequency, deviation, mpxPower, rdsLost, piChanged, silence };

struct MonitorLimits {
    double fullScaleKHz = 75.0;
    double maxDeviationKHz = 75.0;       // the 99.9th percentile of a second
    double maxPowerDbr = 0.0;            // MPX power over the last 60 s
    double pilotToleranceHz = 2.0;       // around the nominal pilot
    double minPilotAmplitude = 0.01;     // full scale: weaker counts as no pilot
    int silenceSeconds = 10;
    double silenceDb = -50.0;            // programme rms in dB of full scale
    std::optional<std::uint16_t> pi;     // unset: the first PI received
};

// One row per alarm: its name (as --fail-on, --ignore and the journal
// write it) and how many seconds raise and clear it; silence's raising
// time is MonitorLimits::silenceSeconds.
struct AlarmRule {
    Alarm alarm;
    std::string_view name;
    int raiseAfter;
    int clearAfter;
};

inline constexpr std::array<AlarmRule, 8> alarmRules{{
    {Alarm::inputLost, "input-lost", 1, 1},
    {Alarm::pilotLost, "pilot-lost", 1, 2},
    {Alarm::pilotFrequency, "pilot-frequency", 2, 2},
    {Alarm::deviation, "deviation", 1, 2},
    {Alarm::mpxPower, "mpx-power", 1, 1},
    {Alarm::rdsLost, "rds-lost", 2, 1},
    {Alarm::piChanged, "pi-changed", 1, 1},
    {Alarm::silence, "silence", 0, 1},
}};

std::string_view AlarmName(Alarm alarm);
std::optional<Alarm> AlarmFromName(std::string_view name);

struct AlarmEvent {
    Alarm alarm;
    bool raised;          // false: cleared
    std::string reason;   // what was wrong when raised; what is right again when cleared
};

class MonitorAlarms {
public:
    // ignored: alarms never raised, by Alarm's order.
    explicit MonitorAlarms(MonitorLimits limits, std::array<bool, alarmRules.size()> ignored = {});

    // Judges one analysed second; events go to `events`.
    void Judge(const MonitorSecond& second, std::vector<AlarmEvent>& events);
    // Judges one second of the input: whether the composite arrived, and
    // why not.
    void JudgeInput(bool arrived, const std::string& why, std::vector<AlarmEvent>& events);

    bool Raised(Alarm alarm) const { return state[Index(alarm)].raised; }
    // The raised alarms by name, in the rules' order.
    std::vector<std::string_view> RaisedNames() const;
    const MonitorLimits& Limits() const { return limits; }

private:
    struct State {
        bool raised = false;
        int bad = 0;
        int good = 0;
    };
    enum class Verdict { hold, good, bad };

    static std::size_t Index(Alarm alarm) { return static_cast<std::size_t>(alarm); }
    void Apply(Alarm alarm, Verdict verdict, const std::string& reason, std::vector<AlarmEvent>& events);

    MonitorLimits limits;
    std::array<bool, alarmRules.size()> ignored;
    std::array<State, alarmRules.size()> state{};
};
