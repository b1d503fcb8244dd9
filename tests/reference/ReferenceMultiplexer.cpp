// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceMultiplexer.h"

#include <cmath>
#include <limits>
#include <numeric>

#include "encoder/Multiplexer.h"
#include "encoder/SharedLowPass.h"

namespace {

// The composite's weights, written out from their definition: in stereo
// 0.45 of L + R, 0.46 of L − R on the subcarrier and 0.09 of pilot, which
// peak at 0.99; in mono 0.5 of L + R. With RDS on, its term peaks at its
// level and takes that room from the audio, so that the composite still
// peaks at 0.99: in stereo both audio weights shrink alike until the audio
// peaks at 0.9 − level, in mono the audio peaks at 0.99 − level.
constexpr double pilotWeight = 0.09;

struct AudioWeights {
    double sum;
    double difference;
    double mono;
};

AudioWeights DefinedWeights(bool rds, double level)
{
    if (!rds)
        return {0.45, 0.46, 0.5};
    const double stereoAudioPeak = 0.9 - level;
    return {0.45 * stereoAudioPeak / 0.9, 0.46 * stereoAudioPeak / 0.9, (0.99 - level) / 2.0};
}

}

// The filter histories and coefficients come from the SharedLowPass instance, the rest from path,
// so the starting point is the state both hold at this moment.
ReferenceMultiplexer::ReferenceMultiplexer(const Multiplexer& path)
    : leftHistory(*SharedLowPass::Instance().leftHistory),
      rightHistory(*SharedLowPass::Instance().rightHistory),
      leftCoefficients(SharedLowPass::Instance().leftLowPass->coefficients),
      rightCoefficients(SharedLowPass::Instance().rightLowPass->coefficients),
      waveTable(*path.waveTable),
      emphasisLeft(path.emphasisLeft),
      emphasisRight(path.emphasisRight),
      clipper(path.clipper),
      signalStats{path.signalStats[0], path.signalStats[1], path.signalStats[2]},
      peak{path.peak[0], path.peak[1], path.peak[2]},
      peakFrames(path.peakFrames)
{
}

void ReferenceMultiplexer::SetTc(PreEmphasis::TimeConstant tc)
{
    emphasisLeft.SetTc(tc);
    emphasisRight.SetTc(tc);
}

void ReferenceMultiplexer::SetSteepLowPass(const std::vector<double>& coefficients)
{
    steepCoefficients = coefficients;
    // New histories, so a call in mid-stream discards the samples the steep filter held. Their
    // presence is what switches that stage on in Update.
    steepLeft = std::make_unique<Signal<double>>(static_cast<int>(coefficients.size()), 10, Fade_in_modes{});
    steepRight = std::make_unique<Signal<double>>(static_cast<int>(coefficients.size()), 10, Fade_in_modes{});
}

void ReferenceMultiplexer::SetUpRds(const RdsContent& content)
{
    rds = std::make_unique<RdsGenerator>(waveTable.gen->sinTable, content);
    rdsContent = content;
    // Kept apart from the content: it also sets the audio weights, so it changes only here.
    rdsLevel = content.level;
}

// The content reaches the generator at the next Update, which replaces its level with the one
// given to SetUpRds.
void ReferenceMultiplexer::PublishRds(const RdsContent& content)
{
    rdsContent = content;
}

double ReferenceMultiplexer::LowPass(const Signal<double>& history, const std::vector<double>& h)
{
    const int n = static_cast<int>(h.size());
    const int pos = history.pos;
    // h[0] meets the oldest of the n samples. If they do not wrap round the ring they are read
    // directly; otherwise the mask folds the indices: with a mask of 15, n = 5 and pos = 2 they
    // run 14, 15, 0, 1, 2.
    if (pos >= n - 1) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += h[j] * history.data[pos - n + 1 + j];
        return sum;
    }
    return std::inner_product(history.at((pos - n + 1) & history.mask), history.at((pos + 1) & history.mask),
                              h.begin(), 0.0);
}

void ReferenceMultiplexer::Update(const double* in, double* out, int n, bool stereo)
{
    const std::vector<double>& sinTable = waveTable.gen->sinTable;
    // With RDS the audio makes room for its level, DI's stereo bit tells the
    // mode, and the oscillator runs in mono too.
    const AudioWeights w = DefinedWeights(rds != nullptr, rdsLevel);
    if (rds) {
        RdsContent sent = rdsContent;
        sent.di = static_cast<std::uint8_t>((sent.di & ~1) | (stereo ? 1 : 0));
        sent.level = rdsLevel;
        rds->Publish(sent);
    }
    for (int k = 0; 2 * k < n - 1; ++k) {
        double L = in[2 * k];
        double R = in[2 * k + 1];
        // Non-finite samples are silence; magnitudes are limited to what the
        // path carries without overflow.
        L = std::isfinite(L) ? std::fmin(std::fmax(L, -Multiplexer::largestInput), Multiplexer::largestInput) : 0.0;
        R = std::isfinite(R) ? std::fmin(std::fmax(R, -Multiplexer::largestInput), Multiplexer::largestInput) : 0.0;

        if (stereo || rds) {
            double p = waveTable.freqTest + waveTable.wtPtr;
            if (static_cast<int>(p) > WaveTableLength - 1)
                p = p - WaveTableLength;
            waveTable.wtPtr = p;
        }
        leftHistory.push(L);
        rightHistory.push(R);
        double fL = LowPass(leftHistory, leftCoefficients);
        double fR = LowPass(rightHistory, rightCoefficients);
        if (steepLeft) {
            steepLeft->push(fL);
            steepRight->push(fR);
            fL = LowPass(*steepLeft, steepCoefficients);
            fR = LowPass(*steepRight, steepCoefficients);
        }
        const double eL = emphasisLeft.Update(0.5 * fL);
        const double eR = emphasisRight.Update(0.5 * fR);
        const double cL = clipper.Update(eL);
        const double cR = clipper.Update(eR);

        double m;
        if (stereo) {
            const double pilot = sinTable[static_cast<int>(waveTable.wtPtr)];
            const double q = 2 * waveTable.wtPtr;
            const int index = static_cast<int>(q) <= WaveTableLength - 1 ? static_cast<int>(q)
                                                                         : static_cast<int>(q - WaveTableLength);
            const double sub = sinTable[index];
            m = w.sum * (cL + cR) + pilotWeight * pilot + w.difference * sub * (cL - cR);
        } else {
            m = w.mono * (cL + cR);
        }
        if (rds) {
            double term;
            rds->Generate(&waveTable.wtPtr, 1, &term);
            m += term;
        }
        out[2 * k] = m;

        if (std::fabs(L) > peak[0])
            peak[0] = std::fabs(L);
        if (std::fabs(R) > peak[1])
            peak[1] = std::fabs(R);
        if (std::fabs(m) > peak[2])
            peak[2] = std::fabs(m);
        peakFrames = (peakFrames + 1) % 5000;
        if (peakFrames == 0) {
            for (int i = 0; i < 3; ++i) {
                signalStats[i] = 0.2 * peak[i] + 0.8 * signalStats[i];
                peak[i] = 0.0;
            }
        }

        out[2 * k + 1] = m;
    }
}
