// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/PathSetUp.h"

// Copies the signal options onto the path through its setters, an absent power limit going in as
// the limiter's off value.
void SetUpPath(Multiplexer& path, const SignalSettings& settings)
{
    path.SetSteepLowPass(settings.steepLowPass);
    path.SetDcBlock(settings.dcBlock);
    path.SetGain(settings.gainDb);
    path.SetTestTone(settings.testFrequency, settings.testLevel);
    path.SetTestSignal(settings.testSignal);
    path.powerLimiter.SetLimit(settings.mpxPowerLimit.value_or(MpxPowerLimiter::off));
}
