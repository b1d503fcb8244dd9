// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/TestSignal.h"

#include <cmath>
#include <numbers>

namespace {

// Produces a test tone with click-free changes of kind, and the weights that put it into a
// composite. Begin takes the request at each chunk's start, Generate moves the fade towards it,
// and MixFor weighs the tone for the kind still on air. The old kind therefore stays on air until
// its fade reaches zero.
struct Channels {
    double left;
    double right;
};

Channels ChannelsOf(TestSignal::Kind kind)
{
    switch (kind) {
    case TestSignal::Kind::mono:
        return {1.0, 1.0};
    case TestSignal::Kind::left:
        return {1.0, 0.0};
    case TestSignal::Kind::right:
        return {0.0, 1.0};
    case TestSignal::Kind::difference:
        return {1.0, -1.0};
    case TestSignal::Kind::off:
    case TestSignal::Kind::pilot:
        break;
    }
    return {0.0, 0.0};
}

}

void TestSignal::SetTone(double frequency, double toneLevel)
{
    increment = frequency / stream::sampleRate;
    level = toneLevel;
}

void TestSignal::Settle()
{
    chunkKind = onAir = Requested();
    fade = onAir == Kind::off ? 0.0 : 1.0;
    phase = 0.0;
}

bool TestSignal::Begin()
{
    chunkKind = Requested();
    // A new kind goes on air once the old one has faded out.
    if (onAir != chunkKind && fade == 0.0) {
        onAir = chunkKind;
        phase = 0.0;
    }
    // Stays true after a request for off until the fade has run out.
    return onAir != Kind::off || fade != 0.0;
}

void TestSignal::Generate(double* tone, int frames)
{
    const double aim = onAir == chunkKind && onAir != Kind::off ? 1.0 : 0.0;
    const double step = 1.0 / rampFrames;
    for (int k = 0; k < frames; ++k) {
        // Clamping to aim makes the fade land on exactly 0.0, which Begin compares against.
        fade = aim > fade ? std::fmin(fade + step, aim) : std::fmax(fade - step, aim);
        tone[k] = level * fade * std::sin(2.0 * std::numbers::pi * phase);
        phase += increment;
        phase -= std::floor(phase);
    }
}

TestSignal::Mix TestSignal::MixFor(double sumWeight, double differenceWeight) const
{
    const auto [l, r] = ChannelsOf(onAir);
    const Mix mix{sumWeight * (l + r), differenceWeight * (l - r)};
    // The peak of tone·(sum + difference·subcarrier) is reached where both
    // sines peak together.
    const double peak = std::fabs(mix.sum) + std::fabs(mix.difference);
    // Zero for off and pilot, and for difference in mono; dividing would give NaN.
    if (peak == 0.0)
        return {0.0, 0.0};
    // Left with weights 0.45 and 0.45 becomes 0.5 and 0.5, a peak of 1.
    return {mix.sum / peak, mix.difference / peak};
}
