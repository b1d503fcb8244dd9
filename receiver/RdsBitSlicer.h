// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace receiver {

// Bit-clock recovery and bit decisions on the biphase baseband. Each bit is
// two half-symbols of opposite sign; after the shaping filters they are
// raised-cosine pulses that do not disturb each other at their centres. The
// signal is read (cubic interpolation) every quarter bit: at half-symbol
// centres, where it decides, and half-way between, where a Gardner timing
// detector, (centre − previous centre) × between, says how late the clock
// runs; a second-order loop corrects phase and rate. Which two half-symbols
// form a bit is settled by the bit's own mid transition: pairs across a bit
// boundary differ only where the data changes, so the right pairing shows
// the larger average difference. The bit is the sign of first half minus
// second half, differentially decoded (the data bit is the change of that
// sign), which makes the carrier's sign irrelevant.
class RdsBitSlicer {
public:
    struct Bit {
        bool value;
        double position;   // input sample at the centre of the bit's first half-symbol
    };

    // rate: input samples per second, at least four per bit.
    explicit RdsBitSlicer(double rate);

    std::optional<Bit> Push(double sample);

private:
    double Interpolated(double position) const;
    std::optional<Bit> Centre(double value, double position);

    double nominalQuarter;
    double quarter;                 // samples per quarter bit
    double next;                    // position of the next quarter-bit reading
    std::int64_t count = 0;         // samples pushed
    std::array<double, 8> history{};
    std::uint64_t quarters = 0;     // readings taken; odd ones are centres

    double between = 0.0;           // the last reading between two centres
    double previousCentre = 0.0;
    double previousPosition = 0.0;
    double power = 0.0;             // averaged centre²
    std::array<double, 2> pairScore{};   // averaged |difference| of the pairs starting at even and at odd centres
    std::uint64_t centres = 0;
    std::uint64_t pairing = 0;      // centres of this parity end a bit
    bool previousSign = false;
};

}
