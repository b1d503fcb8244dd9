#pragma once

#include <vector>

#include "encoder/Multiplexer.h"
#include "encoder/SharedLowPass.h"

// The histories and low-pass filters belong to the process, so every test
// that looks at exact values first fills them with silence, through a path of
// its own, after the same set-up a switch-on performs. The first Update of
// the test binary therefore designs the filters for 192000 samples/s.
inline void SilenceSharedHistories()
{
    Multiplexer flusher;
    flusher.Activate();
    flusher.EnableStereo(false);
    std::vector<double> silence(2 * SharedLowPass::taps, 0.0);
    std::vector<double> out(silence.size());
    flusher.Update(silence.data(), out.data(), static_cast<int>(silence.size()));
}

// Runs n doubles of in through the path and returns the n doubles of output.
inline std::vector<double> RunBlock(Multiplexer& path, std::vector<double> in)
{
    std::vector<double> out(in.size(), 0.0);
    path.Update(in.data(), out.data(), static_cast<int>(in.size()));
    return out;
}

// Deterministic programme-like stereo material: tones of different level in
// each channel and a little noise, full scale ±1.
std::vector<double> ProgrammeAudio(int frames, unsigned seed, double level = 0.8);
