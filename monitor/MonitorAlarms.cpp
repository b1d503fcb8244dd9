// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/MonitorAlarms.h"

#include <cmath>
#include <cstdio>

#include "StreamFormat.h"
#include "report/NumberText.h"

namespace {

// The rules are indexed by the alarm.
constexpr bool RulesInOrder()
{
    for (std::size_t i = 0; i < alarmRules.size(); ++i)
        if (static_cast<std::size_t>(alarmRules[i].alarm) != i)
            return false;
    return true;
}
// Apply, AlarmName and RaisedNames use an alarm's value as its row, so a misplaced row has to stop
// the build.
static_assert(RulesInOrder());

// Four digits with leading zeros: 0x0A3 becomes "00A3".
std::string Hex(std::uint16_t pi)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(pi));
    return text;
}

}

std::string_view AlarmName(Alarm alarm)
{
    return alarmRules[static_cast<std::size_t>(alarm)].name;
}

// The match is exact, case included; an unknown name gives nullopt.
std::optional<Alarm> AlarmFromName(std::string_view name)
{
    for (const AlarmRule& rule : alarmRules)
        if (rule.name == name)
            return rule.alarm;
    return std::nullopt;
}

MonitorAlarms::MonitorAlarms(MonitorLimits limits, std::array<bool, alarmRules.size()> ignored)
    : limits(limits), ignored(ignored)
{
}

// Counts bad or good seconds in a row and adds an event only when the raised state flips. With
// clearAfter 2, a raised alarm that sees good, bad, good, good clears on the fourth second,
// because the bad one sets the count back to zero.
void MonitorAlarms::Apply(Alarm alarm, Verdict verdict, const std::string& reason, std::vector<AlarmEvent>& events)
{
    const std::size_t i = Index(alarm);
    // An ignored alarm's state is never touched, so RaisedNames can't list it either.
    if (ignored[i] || verdict == Verdict::hold)
        return;
    State& s = state[i];
    const AlarmRule& rule = alarmRules[i];
    // The silence row holds 0 as its raising time; the configured seconds take its place.
    const int raiseAfter = alarm == Alarm::silence ? limits.silenceSeconds : rule.raiseAfter;
    if (verdict == Verdict::bad) {
        s.good = 0;
        // Once raised, further bad seconds are neither counted nor reported again.
        if (!s.raised && ++s.bad >= raiseAfter) {
            s.raised = true;
            events.push_back({alarm, true, reason});
        }
    } else {
        s.bad = 0;
        if (s.raised && ++s.good >= rule.clearAfter) {
            s.raised = false;
            s.good = 0;
            events.push_back({alarm, false, reason});
        }
    }
}

// Touches inputLost alone; the other alarms and their counts move only through Judge.
void MonitorAlarms::JudgeInput(bool arrived, const std::string& why, std::vector<AlarmEvent>& events)
{
    Apply(Alarm::inputLost, arrived ? Verdict::good : Verdict::bad, arrived ? "composite arriving" : why, events);
}

void MonitorAlarms::Judge(const MonitorSecond& second, std::vector<AlarmEvent>& events)
{
    using number_text::Number;
    using number_text::Signed;
    const MonitorSecond::Pilot& pilot = second.pilot;
    // A pilot the tracker found still counts as lost below the minimum: with 0.01, one at 0.8 % of
    // full scale is no pilot.
    const bool pilotThere = pilot.present && pilot.amplitude >= limits.minPilotAmplitude;
    Apply(Alarm::pilotLost, pilotThere ? Verdict::good : Verdict::bad,
          pilotThere ? "pilot " + Number(100.0 * pilot.amplitude, 2) + " %"
                     : "no pilot of " + Number(100.0 * limits.minPilotAmplitude, 2) + " % or more",
          events);

    // Without a measurable pilot the frequency alarm is not judged, so its counts and state stand
    // still: a lost pilot neither raises nor clears it.
    if (pilotThere && std::isfinite(pilot.frequency)) {
        const double off = pilot.frequency - stream::pilotFrequency;
        const bool within = std::fabs(off) <= limits.pilotToleranceHz;
        Apply(Alarm::pilotFrequency, within ? Verdict::good : Verdict::bad,
              "pilot at " + Number(pilot.frequency, 2) + " Hz (" + Signed(off, 2) + " Hz, tolerance ±" +
                  Number(limits.pilotToleranceHz, 2) + " Hz)",
              events);
    }

    // The percentile is a fraction of full scale: 1.02 at 75 kHz is 76.5 kHz, over a limit of 75.
    // A value exactly at the limit passes.
    const double percentileKHz = second.percentile * limits.fullScaleKHz;
    const bool deviationWithin = percentileKHz <= limits.maxDeviationKHz;
    Apply(Alarm::deviation, deviationWithin ? Verdict::good : Verdict::bad,
          "99.9th percentile deviation " + Number(percentileKHz, 1) + " kHz (limit " +
              Number(limits.maxDeviationKHz, 1) + " kHz)",
          events);

    const bool powerWithin = second.powerDbr <= limits.maxPowerDbr;
    Apply(Alarm::mpxPower, powerWithin ? Verdict::good : Verdict::bad,
          "MPX power " + Signed(second.powerDbr, 2) + " dBr over " + std::to_string(second.powerSeconds) +
              " s (limit " + Signed(limits.maxPowerDbr, 2) + " dBr)",
          events);

    const bool rdsThere = second.rds.goodBlocks > 0;
    Apply(Alarm::rdsLost, rdsThere ? Verdict::good : Verdict::bad,
          rdsThere ? std::to_string(second.rds.goodBlocks) + " RDS blocks in a second"
                   : "no RDS block decoded",
          events);

    if (second.rds.pi) {
        // With no PI configured, the first confirmed one becomes the expected PI for the rest of
        // this object's life. A later different PI raises the alarm, which clears when the first
        // comes back.
        if (!limits.pi)
            limits.pi = second.rds.pi;
        const bool same = *second.rds.pi == *limits.pi;
        Apply(Alarm::piChanged, same ? Verdict::good : Verdict::bad,
              "PI " + Hex(*second.rds.pi) + (same ? " as expected" : ", expected " + Hex(*limits.pi)), events);
    }

    const bool sound = second.programmeDb >= limits.silenceDb;
    // The text claims the full silenceSeconds from the first quiet second on, but Apply uses it
    // only when the alarm is raised, after that many in a row.
    Apply(Alarm::silence, sound ? Verdict::good : Verdict::bad,
          sound ? "programme at " + Signed(second.programmeDb, 1) + " dB"
                : "programme below " + Signed(limits.silenceDb, 1) + " dB for " +
                      std::to_string(limits.silenceSeconds) + " s",
          events);
}

std::vector<std::string_view> MonitorAlarms::RaisedNames() const
{
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < alarmRules.size(); ++i)
        if (state[i].raised)
            names.push_back(alarmRules[i].name);
    return names;
}
