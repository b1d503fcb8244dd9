// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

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

// A suite that shares one generator, built once on the encoder's record: its
// tables take a while to build.
//   Settings: the record, TSetGen or a record derived from it
//   Generator: the generator built on a Settings*
template <class Settings, class Generator>
class SharedGeneratorTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        settings = new Settings;
        static_cast<TSetGen&>(*settings) = EncoderDefaultSettings();
        gen = new Generator(settings);
    }
    static void TearDownTestSuite()
    {
        delete gen;
        delete settings;
    }

    static inline Settings* settings = nullptr;
    static inline Generator* gen = nullptr;
};
