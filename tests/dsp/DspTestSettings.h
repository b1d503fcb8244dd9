#pragma once

#include "dsp/TSetGen.h"

// The record as the encoder fills it before its first activation.
inline TSetGen EncoderDefaultSettings()
{
    TSetGen s;
    s.freq = 4800.0;
    s.sampleRate = 44100;
    s.spareFlag = true;
    s.constellationSize = 16;
    s.rollOff = 0.3;
    s.cyclesPerSymbol = 0.75;
    s.rrcTaps = 300;
    s.spareA = 200;
    s.spareB = 10;
    s.spareC = 200;
    return s;
}
