// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/MpxAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "measure/MpxBands.h"
#include "measure/ToneSeparation.h"

namespace {

// Frames of 8192 samples: bins of 23.4 Hz at 192000 samples/s.
constexpr std::size_t frameSize = 8192;
// The decoded channels' spectra reach a little beyond the audio band, so
// that a tone at its edge still has its neighbours.
constexpr double decodedSpectrumTop = mpx::audioHigh + 1000.0;
// Below this rms (−50 dB of full scale) the difference signal is too weak
// to measure the subcarrier's phase on.
constexpr double phaseDifferenceRms = 0.003;
// The 57 kHz band counts as carrying a subcarrier when its rms reaches
// 0.2 % of full scale and it holds ten times the power of its neighbours.
constexpr double dataLevel = 0.002;
constexpr double dataContrast = 10.0;

// At 192000 samples/s bin 640 lies exactly on 15 kHz; the extra half bin, 11.7 Hz, moves the limit
// to that bin's upper edge.
double Rms(const PowerDensity& spectrum)
{
    return std::sqrt(spectrum.BandPower(mpx::audioLow, mpx::audioHigh + spectrum.BinWidth() / 2.0));
}

// The neighbours are 52.2–54.6 kHz and 59.4–61.8 kHz, together as wide as the 54.6–59.4 kHz band
// itself, so flat noise gives a ratio near 1 and fails the contrast of ten.
MpxReport::DataSubcarrier MeasureDataSubcarrier(const PowerDensity& spectrum)
{
    const double low = mpx::dataCarrier - mpx::dataHalfWidth, high = mpx::dataCarrier + mpx::dataHalfWidth;
    const double band = spectrum.BandPower(low, high);
    const double neighbours = spectrum.BandPower(low - mpx::dataHalfWidth, low) +
                              spectrum.BandPower(high, high + mpx::dataHalfWidth);
    const double level = std::sqrt(band);
    // Both tests are needed: in silence band and neighbours are zero, and the contrast alone would
    // pass as 0 >= 0. The level is returned even when the subcarrier counts as absent.
    return {level >= dataLevel && band >= dataContrast * neighbours, level};
}

std::vector<MpxReport::Occupancy> MeasureOccupancy(const PowerDensity& spectrum)
{
    const double total = spectrum.TotalPower();
    std::vector<MpxReport::Occupancy> bands;
    for (const mpx::Band& band : mpx::occupancyBands) {
        const double power = spectrum.BandPower(band.low, band.high);
        bands.push_back({band.name, band.low, band.high, power, total > 0.0 ? power / total : 0.0});
    }
    return bands;
}

}

MpxAnalyzer::MpxAnalyzer(int rate, double fullScaleKHz)
    : rate(rate),
      fullScaleKHz(fullScaleKHz),
      tracker(rate),
      rds(rate),
      deviation(rate),
      frames(frameSize),
      composite(rate, frameSize),
      sum(rate, frameSize, decodedSpectrumTop),
      difference(rate, frameSize, decodedSpectrumTop),
      left(rate, frameSize, decodedSpectrumTop),
      right(rate, frameSize, decodedSpectrumTop)
{
    // The negated comparison also refuses NaN, for which every ordered comparison is false.
    if (!(fullScaleKHz > 0.0) || !std::isfinite(fullScaleKHz))
        throw std::invalid_argument("full scale must be a positive deviation");
}

// Samples wait in pending until the tracker has measured the pilot on both sides of them; each
// block from the second on releases those up to its centre. The RDS decoder and the tracker get
// them at once.
void MpxAnalyzer::Add(std::span<const double> x)
{
    const std::size_t first = pending.size();
    pending.insert(pending.end(), x.begin(), x.end());
    // Taken only after the insert, which may move the buffer. The cleaning writes into pending
    // itself, so the later stages see zeros too and no NaN gets into their running sums.
    const std::span<double> fresh = std::span(pending).subspan(first);
    for (double& sample : fresh) {
        if (!std::isfinite(sample)) {
            sample = 0.0;
            ++nonFinite;
        }
    }
    received += static_cast<std::int64_t>(fresh.size());

    rds.Process(fresh);
    std::vector<PilotTracker::Estimate> completed;
    tracker.Add(fresh, completed);
    const std::int64_t length = tracker.BlockLength();
    for (const PilotTracker::Estimate& estimate : completed) {
        estimates.push_back(estimate);
        if (++blocks < 2)
            continue;
        // Samples up to this block's centre lie on the line from the block
        // before; the first block's first half takes the first line too.
        const Segment segment{estimates[estimates.size() - 2], estimates.back()};
        // At 192000 samples/s a block is 9600 samples: the second one, complete at 19200, releases
        // everything below 9600 + 4800 = 14400, the third everything below 24000.
        ProcessUpTo((blocks - 1) * length + length / 2, &segment);
        estimates.erase(estimates.begin(), estimates.end() - 2);
    }
}

void MpxAnalyzer::ProcessUpTo(std::int64_t end, const Segment* segment)
{
    const auto count = static_cast<std::size_t>(end - processed);
    const std::span<const double> x(pending.data(), count);
    inPhase.assign(count, 0.0);
    if (segment && segment->from.present && segment->to.present) {
        const PilotTracker::Estimate& a = segment->from;
        // Radians per sample by which the pilot runs ahead of nominal: 1 Hz at 192000 samples/s
        // adds 0.314 rad over the 9600 samples between centres. The offset is then carried along
        // the line to sample processed.
        const double slope = (segment->to.offsetPhase - a.offsetPhase) / (segment->to.centre - a.centre);
        const double offset = a.offsetPhase + slope * (static_cast<double>(processed) - a.centre);
        demodulator.Demodulate(x, 2.0 * (tracker.NominalPhase(processed) + offset),
                               2.0 * (tracker.NominalStep() + slope), inPhase);
    }
    deviation.Add(x);
    frames.Add(x, inPhase, [this](WelchFrames::Spectrum a, WelchFrames::Spectrum b) { Spectra(a, b); });
    // x looks into pending, so the samples may go only after the demodulator, the meter and the
    // frames have had them.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    processed = end;
}

void MpxAnalyzer::Spectra(WelchFrames::Spectrum compositeSpectrum, WelchFrames::Spectrum inPhaseSpectrum)
{
    // Below 16 kHz the composite is the sum channel M and I the difference
    // channel S, so their spectra add and subtract into those of L and R.
    composite.Add(frames, compositeSpectrum);
    // At 192000 samples/s 16000 / 23.4375 is cut to 682, and bin 0 makes it 683 bins, the last at
    // 15984 Hz.
    const std::size_t bins = static_cast<std::size_t>(decodedSpectrumTop / composite.BinWidth()) + 1;
    sumSpectrum.resize(bins);
    differenceSpectrum.resize(bins);
    channel.resize(bins);
    frames.WithoutOffset(compositeSpectrum, sumSpectrum);
    frames.WithoutOffset(inPhaseSpectrum, differenceSpectrum);
    sum.Add(frames, sumSpectrum);
    difference.Add(frames, differenceSpectrum);
    // Complex values are added, not powers, so that phase decides what cancels: a tone in the left
    // channel alone has M = S, say 0.25 each, and gives 0.5 on the left and 0 on the right.
    for (std::size_t k = 0; k < bins; ++k)
        channel[k] = sumSpectrum[k] + differenceSpectrum[k];
    left.Add(frames, channel);
    for (std::size_t k = 0; k < bins; ++k)
        channel[k] = sumSpectrum[k] - differenceSpectrum[k];
    right.Add(frames, channel);
}

MpxReport MpxAnalyzer::Finish()
{
    // The tail after the last centre, under one and a half blocks, follows the last line onwards.
    // With fewer than two blocks there is no line, and the whole recording passes undemodulated.
    if (blocks >= 2) {
        const Segment segment{estimates[estimates.size() - 2], estimates.back()};
        ProcessUpTo(received, &segment);
    } else {
        ProcessUpTo(received, nullptr);
    }
    // Comes after the tail has been metered and before Seconds() is read, or the last partial
    // second would be missing.
    deviation.Finish();

    MpxReport report;
    report.rate = rate;
    report.samples = static_cast<std::size_t>(received);
    report.seconds = static_cast<double>(received) / rate;
    report.nonFinite = nonFinite;
    report.fullScaleKHz = fullScaleKHz;

    report.pilot.blocks = tracker.Blocks();
    report.pilot.presentShare = tracker.PresentShare();
    report.pilot.present = report.pilot.presentShare > 0.0;
    if (report.pilot.present) {
        report.pilot.frequency = tracker.Frequency();
        report.pilot.amplitude = tracker.Amplitude();
    }

    // A pilot found only in isolated blocks is reported as present yet never demodulated, as a
    // segment needs it at both ends. The figures not set here stay NaN.
    report.subcarrier.demodulated = demodulator.Samples() > 0;
    if (report.subcarrier.demodulated) {
        report.subcarrier.residualCarrier = demodulator.ResidualCarrier();
        report.subcarrier.phaseMeasured = demodulator.DifferenceRms() >= phaseDifferenceRms;
        if (report.subcarrier.phaseMeasured)
            report.subcarrier.phase = demodulator.Phase();
    }

    report.deviation.seconds = deviation.Seconds();
    report.deviation.peak = deviation.Peak();
    report.deviation.peakTime = static_cast<double>(deviation.PeakSample()) / rate;
    report.deviation.mean = deviation.Mean();
    for (std::size_t s = 0; s < report.deviation.seconds.size(); ++s) {
        // The strict comparison keeps the earliest of equal seconds.
        if (report.deviation.seconds[s].percentile > report.deviation.worstPercentile) {
            report.deviation.worstPercentile = report.deviation.seconds[s].percentile;
            report.deviation.worstPercentileTime = static_cast<double>(s);
        }
    }
    report.power = MpxPower::Measure(report.deviation.seconds, fullScaleKHz);

    report.stereo.sum = Rms(sum);
    if (report.subcarrier.demodulated) {
        report.stereo.difference = Rms(difference);
        report.stereo.left = Rms(left);
        report.stereo.right = Rms(right);
        report.separations = tones::FindSeparations(left, right, true);
        const auto fromRight = tones::FindSeparations(right, left, false);
        report.separations.insert(report.separations.end(), fromRight.begin(), fromRight.end());
    }

    report.rds = rds.Report();
    // A subcarrier the decoder reads is there, whatever programme shares
    // its band; the band's contrast finds one it cannot read.
    report.dataSubcarrier = MeasureDataSubcarrier(composite);
    // Only the flag is raised; the level stays as measured, even below the threshold.
    report.dataSubcarrier.present |= report.rds.blocks.clean + report.rds.blocks.corrected > 0;
    report.occupancy = MeasureOccupancy(composite);
    report.binWidth = composite.BinWidth();
    report.spectrum = composite.Bins();
    report.spectrumFrames = composite.Frames();
    return report;
}
