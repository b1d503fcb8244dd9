// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsDemodulator.h"

#include <cassert>
#include <cmath>
#include <numbers>

#include "receiver/RdsFilterDesign.h"

namespace receiver {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double shapingSpanBits = 6.0;
constexpr double pilotLoopBandwidth = 10.0;     // Hz
constexpr double carrierLoopBandwidth = 25.0;   // Hz
constexpr double pilotAveraging = 0.02;         // s, for the lock detector
constexpr double pilotLockTime = 0.05;          // s steady before the pilot is taken
constexpr double pilotLockLevel = 0.01;         // full scale; the pilot is normally 0.08 to 0.10
constexpr double powerAveraging = 0.01;         // s
constexpr int acquisitionSamples = 256;         // the first guess of the carrier's phase
constexpr double pilotSettling = 0.5;           // s in lock before the pilot phase is compared
constexpr double minimumCoherence = 0.25;       // |Σ s²| / Σ |s|² of a carrier locked to the pilot

// Output rate: the downconverter's, halved by the shaping filter.
constexpr int shapingDecimation = 2;

}

RdsDemodulator::RdsDemodulator(int rate)
    : rate(rate),
      downconverter(rate),
      shaping(rdsfilter::ShapingFilter(downconverter.OutputRate(), shapingSpanBits), shapingDecimation),
      level(downconverter.OutputRate()),
      pilotWindow(static_cast<std::size_t>(2.0 * shaping.Delay() + 1.0)),
      pilotStart(static_cast<std::int64_t>(pilotWindow.size()) / shapingDecimation + 1),
      pilotLoop(pilotLoopBandwidth, downconverter.OutputRate() / shapingDecimation),
      carrierLoop(carrierLoopBandwidth, downconverter.OutputRate() / shapingDecimation)
{
}

double RdsDemodulator::SampleRate() const
{
    return downconverter.OutputRate() / shapingDecimation;
}

double RdsDemodulator::TimeOf(double sample) const
{
    const double downconverted = shapingDecimation * sample - shaping.Delay();
    return (downconverted * downconverter.Factor() - downconverter.Delay()) / rate;
}

void RdsDemodulator::Process(std::span<const double> composite, std::vector<double>& baseband)
{
    // In pieces, so that the intermediate buffers stay small whatever the
    // caller's block.
    constexpr std::size_t piece = 16384;
    while (!composite.empty()) {
        const std::span<const double> now = composite.first(std::min(piece, composite.size()));
        composite = composite.subspan(now.size());
        subcarrier.clear();
        pilot.clear();
        shaped.clear();
        pilotAverages.clear();
        downconverter.Process(now, subcarrier, pilot);
        level.Process(subcarrier);
        shaping.Process(subcarrier, shaped);
        for (const std::complex<double>& p : pilot) {
            std::complex<double>& oldest = pilotWindow[pilotAt];
            pilotSum += p - oldest;
            oldest = p;
            pilotAt = pilotAt + 1 == pilotWindow.size() ? 0 : pilotAt + 1;
            if (pilotSamples++ % shapingDecimation == 0)
                pilotAverages.push_back(pilotSum / static_cast<double>(pilotWindow.size()));
        }
        assert(pilotAverages.size() == shaped.size());
        for (std::size_t i = 0; i < shaped.size(); ++i)
            Demodulate(shaped[i], pilotAverages[i], baseband);
    }
}

bool RdsDemodulator::PilotLocked(std::complex<double> pilotAgainstReference)
{
    const double smoothing = 1.0 / (pilotAveraging * SampleRate());
    pilotInPhase += smoothing * (pilotAgainstReference.real() - pilotInPhase);
    pilotQuadrature += smoothing * (pilotAgainstReference.imag() - pilotQuadrature);
    const bool steady = pilotInPhase >= pilotLockLevel && std::abs(pilotQuadrature) <= 0.25 * pilotInPhase;
    pilotSteadySamples = steady ? pilotSteadySamples + 1 : 0;
    if (pilotMode)
        return pilotInPhase >= 0.5 * pilotLockLevel && std::abs(pilotQuadrature) <= 0.5 * pilotInPhase;
    return pilotSteadySamples >= pilotLockTime * SampleRate();
}

double RdsDemodulator::CarrierPhase(double pilotPhase) const
{
    return carrierLoop.Phase() + (pilotMode ? 3.0 * pilotPhase : 0.0);
}

void RdsDemodulator::Demodulate(std::complex<double> sub, std::complex<double> pil, std::vector<double>& baseband)
{
    const std::int64_t sample = samples++;
    // The pilot loop: the phase error of the pilot against its reference,
    // scaled by the pilot's own averaged level.
    if (sample == pilotStart && std::abs(pil) > 0.0)
        pilotLoop.Set(std::arg(pil), 0.0);   // the first guess, once the average is full
    const std::complex<double> pilotReference = pilotLoop.Reference();
    const double pilotPhase = pilotLoop.Phase();
    const std::complex<double> pilotAgainst = pil * std::conj(pilotReference);
    pilotLoop.Advance(pilotAgainst.imag() / std::max(pilotInPhase, 0.5 * pilotLockLevel));

    const bool locked = PilotLocked(pilotAgainst);
    pilotModeSamples = locked == pilotMode ? pilotModeSamples + 1 : 0;
    if (locked != pilotMode) {
        // Hand the carrier over between references without a jump.
        const double phase = CarrierPhase(pilotPhase);
        const double frequency = carrierLoop.Frequency() + (pilotMode ? 3.0 * pilotLoop.Frequency() : 0.0);
        pilotMode = locked;
        carrierLoop.Set(phase - (pilotMode ? 3.0 * pilotPhase : 0.0),
                        frequency - (pilotMode ? 3.0 * pilotLoop.Frequency() : 0.0));
    }
    if (pilotMode)
        sub *= std::conj(pilotReference * pilotReference * pilotReference);

    // The Costas loop: for a signal s·e^(jδ) against the reference,
    // Re·Im = s²·sin(2δ)/2, about s²·δ, scaled by the averaged power.
    const std::complex<double> against = sub * std::conj(carrierLoop.Reference());
    power += (std::norm(against) - power) / (powerAveraging * SampleRate());
    if (power > 0.0)
        carrierLoop.Advance(against.real() * against.imag() / power);
    if (sample < acquisitionSamples) {
        acquisition += sub * sub;
        if (sample + 1 == acquisitionSamples && std::abs(acquisition) > 0.0)
            carrierLoop.Set(0.5 * std::arg(acquisition), 0.0);
    }

    lastPhase = CarrierPhase(pilotPhase);
    if (measuring && pilotMode && pilotModeSamples >= pilotSettling * SampleRate()) {
        squaredAgainstPilot += sub * sub;
        energyAgainstPilot += std::norm(sub);
    }
    baseband.push_back(against.real());
}

void RdsDemodulator::BeginCarrierMeasurement()
{
    if (measuring)
        return;
    measuring = true;
    startSample = samples;
    startPhase = lastPhase;
}

RdsCarrier RdsDemodulator::Carrier() const
{
    RdsCarrier carrier;
    carrier.pilot = pilotMode;
    carrier.rmsPercent = 100.0 * level.Rms();
    carrier.peakPercent = 100.0 * level.Peak();
    const auto elapsed = static_cast<double>(samples - startSample);
    if (measuring && elapsed > 0.0)
        carrier.frequency = RdsDownconverter::subcarrierFrequency + (lastPhase - startPhase) * SampleRate() / (2.0 * pi * elapsed);
    // A carrier not locked to the pilot turns against it and averages out.
    if (std::abs(squaredAgainstPilot) > minimumCoherence * energyAgainstPilot) {
        // The squared signal drops the data's sign: half its angle, folded
        // into (−45°, 135°], where in phase (0°) and in quadrature (90°)
        // both lie well inside.
        const double degrees = 0.5 * std::arg(squaredAgainstPilot) * 180.0 / pi;
        carrier.phaseDegrees = degrees <= -45.0 ? degrees + 180.0 : degrees;
    }
    return carrier;
}

}
