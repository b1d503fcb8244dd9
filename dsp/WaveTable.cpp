// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/WaveTable.h"

#include <cmath>

WaveTable::WaveTable(TDspGen* gen)
    : freqTest(gen->freq * WaveTableLength / gen->sampleRate), gen(gen)
{
}

void WaveTable::RefreshSettings()
{
    freqTest = gen->freq * WaveTableLength / gen->sampleRate;
    wtPtr = 0.0;
    passValue = 0.0;
}

void WaveTable::SetFreq(double frequency)
{
    freqTest = WaveTableLength * frequency / gen->sampleRate;
    wtPtr = 0.0;
}

void WaveTable::WTsetFreq(std::int32_t frequency)
{
    SetFreq(frequency);
}

// fmod reduces exactly, so the phase is the very double that adding or
// taking away whole cycles would reach, and a huge or non-finite argument
// costs no more than any other. "+ 0.0" turns the -0.0 that fmod leaves for
// a negative multiple of the cycle into +0.0.
void WaveTable::SetWTptr(double cyclePosition, double steps)
{
    double cycle = std::fmod(cyclePosition, 1.0) + 0.0;
    if (cycle < 0.0) {
        cycle += 1.0;
    }
    double e = std::fmod(steps * freqTest + cycle * WaveTableLength, WaveTableLength) + 0.0;
    // trunc(e) < 0 is e <= -1: a phase in (-1, 0) stays negative.
    if (e <= -1.0) {
        e += WaveTableLength;
    }
    wtPtr = e;
}

double WaveTable::DistancebetweenWT(double a, double b)
{
    double ahead = a - b;
    if (ahead < 0.0) {
        ahead += WaveTableLength;
    }
    double behind = b - a;
    if (behind < 0.0) {
        behind += WaveTableLength;
    }
    return ahead <= behind ? ahead / WaveTableLength : -behind / WaveTableLength;
}

bool WaveTable::IfPassesPointNextTime()
{
    const double beyond = freqTest - WaveTableLength + wtPtr;
    if (beyond >= 0.0) {
        passValue = beyond / freqTest;
        return true;
    }
    passValue = beyond;
    return false;
}

bool WaveTable::IfPassesPointNextTime(double point)
{
    return PassesForwardDistance(point * WaveTableLength - wtPtr);
}

bool WaveTable::IfPassesPointNextTime_frames(double point)
{
    return PassesForwardDistance(point - wtPtr);
}

// distance: from the phase to the point, in entries, possibly one cycle
// behind.
bool WaveTable::PassesForwardDistance(double distance)
{
    if (distance < 0.0) {
        distance += WaveTableLength;
    }
    if (distance < freqTest) {
        passValue = (freqTest - distance) / freqTest;
        return true;
    }
    passValue = distance;
    return false;
}
