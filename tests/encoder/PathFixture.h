// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ProgrammeAudio.h"
#include "encoder/Multiplexer.h"
#include "encoder/SharedLowPass.h"

// The histories and low-pass filters belong to the process, so every test
// that looks at exact values first fills them with silence, through a path of
// its own switched on as every path is. The first Update of the test binary
// therefore designs the filters for the stream's rate.
inline void SilenceSharedHistories()
{
    Multiplexer flusher;
    flusher.SwitchOn(false, TC_50us);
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

// Whether both pre-emphasis filters of the path hold the coefficient set
// that tc selects (TC_none for any value but TC_50us and TC_75us), whatever
// their state.
inline ::testing::AssertionResult BothEmphasisFiltersAt(const Multiplexer& path, TimeConstant tc)
{
    PreEmphasis expected;
    expected.SetTc(static_cast<PreEmphasis::TimeConstant>(tc));
    for (const PreEmphasis* f : {&path.emphasisLeft, &path.emphasisRight}) {
        if (f->a0 != expected.a0 || f->a1 != expected.a1 || f->b1 != expected.b1)
            return ::testing::AssertionFailure()
                   << (f == &path.emphasisLeft ? "left" : "right") << " filter holds (" << f->a0 << ", " << f->a1
                   << ", " << f->b1 << "), not the set of " << static_cast<int>(tc);
    }
    return ::testing::AssertionSuccess();
}
