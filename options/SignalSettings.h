// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "TimeConstant.h"
#include "encoder/TestSignal.h"
#include "rds/ProgrammeClock.h"
#include "rds/RdsContent.h"
#include "rds/RdsSettings.h"
#include "rds/RtTemplate.h"

// What the signal and RDS options of tarnex-render and tarnex-encode set,
// checked as a whole by SignalOptions::Finish.
struct SignalSettings {
    bool stereo = true;
    TimeConstant preEmphasis = TC_50us;
    // steepLowPass: the RDS-safe audio low-pass after the 16.5 kHz one; on
    // with RDS unless --no-steep-lowpass, off without RDS unless
    // --steep-lowpass
    bool steepLowPass = false;
    // gainDb: the drive before the low-pass; 0 dB is the feed as it comes
    double gainDb = 0.0;
    bool dcBlock = false;
    // testSignal: a calibration signal in place of the programme, its
    // frequency (Hz) and its peak in the composite (of full modulation)
    TestSignal::Kind testSignal = TestSignal::Kind::off;
    double testFrequency = TestSignal::defaultFrequency;
    double testLevel = TestSignal::defaultLevel;
    // rds: the RDS term on, with rdsSettings as the options set them and
    // rdsContent what they make.
    bool rds = false;
    RdsSettings rdsSettings;
    RdsContent rdsContent;
    // rtTemplate: the RadioText a now-playing makes, {artist} and {title}
    // standing for its parts (RtTemplate)
    std::string rtTemplate = std::string(RtTemplate::standard);
    // rdsStart: for --ct in a render, the programme's clock at its first frame
    // (live, the clock is this machine's).
    std::optional<programme_clock::Anchor> rdsStart;
    // mpxPowerLimit: the MPX power limiter's limit, dBr; off unless given.
    std::optional<double> mpxPowerLimit;
};
