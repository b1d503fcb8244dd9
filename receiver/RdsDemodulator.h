// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "receiver/RdsBasebandFilter.h"
#include "receiver/RdsDownconverter.h"
#include "receiver/RdsLevelMeter.h"
#include "receiver/RdsPhaseLoop.h"
#include "receiver/RdsReport.h"

namespace receiver {

// The 57 kHz subcarrier of a composite turned into the real biphase
// baseband signal, at about eight samples per bit:
//
//   composite → RdsDownconverter ─ subcarrier → shaping filter ───────→ × e^(−j·3·pilot) → Costas loop → Re → out
//                                 └ pilot → moving average → pilot loop ─┘ (while locked)
//
// The receiver's half of the data shaping (RdsShapingFilter) is matched to
// the transmitter's. While a pilot is locked, the subcarrier is taken
// against three times its phase and the carrier loop only has to find the
// standing offset (in phase, in quadrature or anything between); without
// one it recovers the carrier from the data signal itself. The hand-over
// between the two keeps the carrier's phase, so no symbol is lost. The pilot
// average is as long as the shaping filter, so both paths stay equally
// delayed. Besides, it measures the band's level, the carrier's frequency
// and, where the carrier keeps a steady phase against the pilot, that
// phase against three times the pilot's.
class RdsDemodulator {
public:
    // rate: composite samples per second, ≥ 128000.
    explicit RdsDemodulator(int rate);

    double SampleRate() const;
    // The composite's time, seconds, of a (fractional) output sample.
    double TimeOf(double sample) const;

    void Process(std::span<const double> composite, std::vector<double>& baseband);

    // From now on, frequency and pilot phase are measured: call it once the
    // carrier is known to be there (the first block synchronisation).
    void BeginCarrierMeasurement();
    RdsCarrier Carrier() const;

private:
    void Demodulate(std::complex<double> subcarrier, std::complex<double> pilot, std::vector<double>& baseband);
    bool PilotLocked(std::complex<double> pilotAgainstReference);
    double CarrierPhase(double pilotPhase) const;

    int rate;
    RdsDownconverter downconverter;
    RdsBasebandFilter shaping;
    RdsLevelMeter level;
    std::vector<std::complex<double>> subcarrier, pilot, shaped;

    // Pilot average over the shaping filter's length, at the downconverter's rate.
    std::vector<std::complex<double>> pilotWindow;
    std::size_t pilotAt = 0;
    std::complex<double> pilotSum{};
    std::vector<std::complex<double>> pilotAverages;
    std::int64_t pilotSamples = 0;
    std::int64_t pilotStart;                             // output sample at which the average is full

    RdsPhaseLoop pilotLoop;
    double pilotInPhase = 0.0, pilotQuadrature = 0.0;   // averaged against the loop's reference
    int pilotSteadySamples = 0;
    bool pilotMode = false;
    std::int64_t pilotModeSamples = 0;                   // since the last change of pilotMode

    RdsPhaseLoop carrierLoop;
    double power = 0.0;                                  // averaged |subcarrier|²
    std::complex<double> acquisition{};                  // Σ subcarrier² over the first samples
    std::int64_t samples = 0;                            // output samples so far

    bool measuring = false;
    double startPhase = 0.0;
    std::int64_t startSample = 0;
    double lastPhase = 0.0;                              // the carrier's, against the downconverter's 57 kHz
    std::complex<double> squaredAgainstPilot{};          // Σ (subcarrier against 3·pilot)²
    double energyAgainstPilot = 0.0;                     // Σ |subcarrier|² over the same samples
};

}
