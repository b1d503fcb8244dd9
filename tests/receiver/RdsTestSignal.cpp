// SPDX-License-Identifier: GPL-3.0-or-later
#include "RdsTestSignal.h"

#include <algorithm>
#include <numbers>
#include <random>

#include "receiver/RdsFilterDesign.h"

namespace rdstest {

namespace {

// Turns station data into a sampled multiplex signal in three stages. The group builders pack
// fields into 16-bit blocks, sharing BlockB for the second; Bits adds a checkword to each block
// and lays the groups out as a bit sequence; Modulate turns that sequence into samples. It sums
// one precomputed symbol per bit, with the gain set from WorstPeak. Nothing persists between calls
// and the random generators start from given seeds, so equal arguments give equal output.
constexpr double pi = std::numbers::pi;
constexpr double bit = 1.0 / bitRate;
constexpr int shapingReach = 8;          // bits either side of an impulse
constexpr int tableSteps = 2048;         // per bit

// The shaping filter's impulse response, cos(π·f·t_d/4) for f ≤ 2/t_d:
// 2a·cos(4πt/t_d) / (a² − (2πt)²) with a = π·t_d/4, F = 2/t_d where the
// denominator vanishes.
double Shaping(double t)
{
    const double a = pi * bit / 4.0;
    const double b = 2.0 * pi * t;
    const double denominator = a * a - b * b;
    // At t = ±bit/8 the cosine and the denominator both reach zero, so the quotient would be 0/0.
    // The test is relative to a² because the terms, in squared seconds, are tiny in absolute size.
    if (std::abs(denominator) < 1e-12 * a * a)
        return 2.0 / bit;
    return 2.0 * a * std::cos(4.0 * pi * t / bit) / denominator;
}

// One bit's biphase symbol for e = 1, its cell starting at 0: an impulse at
// a quarter bit, the opposite one at three quarters, each shaped.
struct Symbol {
    double begin;                 // seconds, relative to the cell's start
    std::vector<double> values;   // every bit / tableSteps
    double operator()(double t) const
    {
        const double x = (t - begin) * bitRate * tableSteps;
        // The last table point is excluded because the interpolation reads values[i + 1]; negative
        // x must be turned away before the conversion to an unsigned index.
        if (x < 0.0 || x >= static_cast<double>(values.size() - 1))
            return 0.0;
        const auto i = static_cast<std::size_t>(x);
        return values[i] + (x - static_cast<double>(i)) * (values[i + 1] - values[i]);
    }
};

Symbol ShapedSymbol()
{
    Symbol symbol{-shapingReach * bit, {}};
    const int size = (2 * shapingReach + 1) * tableSteps + 1;
    for (int i = 0; i < size; ++i) {
        const double t = symbol.begin + i * bit / tableSteps;
        symbol.values.push_back(Shaping(t - 0.25 * bit) - Shaping(t - 0.75 * bit));
    }
    return symbol;
}

Symbol RectangularSymbol()
{
    Symbol symbol{0.0, {}};
    for (int i = 0; i <= tableSteps; ++i)
        symbol.values.push_back(i < tableSteps / 2 ? 1.0 : -1.0);
    return symbol;
}

// The largest value any data can give: every overlapping symbol at the
// sign that adds.
double WorstPeak(const Symbol& symbol)
{
    double worst = 0.0;
    for (int step = 0; step < tableSteps; ++step) {
        double sum = 0.0;
        // Symbols repeat at bit spacing, so scanning one bit of time is enough. A shaped symbol
        // spans 17 bits, from −8 to 9, so k from −16 to 16 covers every one that overlaps this
        // instant. The rectangular symbol gives a peak of 1.
        for (int k = -2 * shapingReach; k <= 2 * shapingReach; ++k)
            sum += std::abs(symbol((step + 0.5) * bit / tableSteps + k * bit));
        worst = std::max(worst, sum);
    }
    return worst;
}

std::vector<double> BandLimitedNoise(std::size_t size, const Programme& programme, int rate, std::mt19937& random)
{
    // Pink-ish: white noise through a 1 kHz first-order low-pass plus a
    // little of it unfiltered, then cut to the band and scaled.
    std::normal_distribution<double> gauss;
    const double pole = std::exp(-2.0 * pi * 1000.0 / rate);
    const std::vector<double> band =
        receiver::rdsfilter::LowPass(programme.passEdge, programme.stopEdge, 60.0, rate);
    // The extra band.size() values keep tilted[n + k] in range for the last output, and let the
    // first output already use the full filter length.
    std::vector<double> tilted(size + band.size());
    double state = 0.0;
    for (double& x : tilted) {
        const double white = gauss(random);
        state = pole * state + (1.0 - pole) * white;
        x = 4.0 * state + 0.1 * white;
    }
    std::vector<double> out(size);
    double square = 0.0;
    for (std::size_t n = 0; n < size; ++n) {
        double sum = 0.0;
        for (std::size_t k = 0; k < band.size(); ++k)
            sum += band[k] * tilted[n + k];
        out[n] = sum;
        square += sum * sum;
    }
    const double scale = programme.rms / std::sqrt(square / static_cast<double>(size));
    for (double& x : out)
        x *= scale;
    return out;
}

}

std::uint32_t Checkword(std::uint16_t information, std::uint32_t offsetWord)
{
    // g(x) = x¹⁰ + x⁸ + x⁷ + x⁵ + x⁴ + x³ + 1: the register's feedback taps
    // are the terms below x¹⁰.
    constexpr std::uint32_t taps = 0b01'1011'1001;
    std::uint32_t reg = 0;
    for (int i = 15; i >= 0; --i) {
        // Bits enter most significant first and meet the register's top bit, which divides
        // information · x¹⁰ without ten further zero shifts. With information = 1 the first
        // fifteen steps leave reg at 0 and the last sets it to 0x1B9; offsetA then gives 0x145.
        const bool feedback = (((information >> i) & 1u) != 0) != (((reg >> 9) & 1u) != 0);
        reg = (reg << 1) & 0x3FF;
        if (feedback)
            reg ^= taps;
    }
    return reg ^ offsetWord;
}

std::vector<bool> Bits(const std::vector<Group>& groups)
{
    std::vector<bool> bits;
    for (const Group& group : groups) {
        // The version is read before errors are applied, so flipping that bit on air does not
        // change which offset word block C gets.
        const bool versionB = ((group.blocks[1] >> 11) & 1) != 0;
        const std::uint32_t offsets[4] = {offsetA, offsetB, versionB ? offsetCprime : offsetC, offsetD};
        for (int b = 0; b < 4; ++b) {
            const std::uint32_t word =
                ((static_cast<std::uint32_t>(group.blocks[b]) << 10) | Checkword(group.blocks[b], offsets[b])) ^
                group.errors[b];
            for (int i = 25; i >= 0; --i)
                bits.push_back(((word >> i) & 1u) != 0);
        }
    }
    return bits;
}

Composite Modulate(const std::vector<bool>& bits, const Modulation& m)
{
    const Symbol symbol = m.shaped ? ShapedSymbol() : RectangularSymbol();
    const double amplitude = m.injection / WorstPeak(symbol);

    // Differential coding: the symbol's sign changes where the data bit is 1.
    std::vector<double> signs;
    bool level = false;
    for (bool b : bits) {
        // Starting from false, data 1, 1, 0, 1 give the signs +1, −1, −1, +1.
        level = level != b;
        signs.push_back(level ? 1.0 : -1.0);
    }

    const double duration = m.start + static_cast<double>(bits.size()) * bit + m.end;
    const auto size = static_cast<std::size_t>(std::ceil(duration * m.rate));
    Composite c{std::vector<double>(size), std::vector<double>(size), m.start};
    const double symbolBegin = symbol.begin, symbolEnd = symbol.begin + static_cast<double>(symbol.values.size()) * bit / tableSteps;
    std::mt19937 programmeRandom(m.programme.seed);
    const std::vector<double> left = m.programme.rms > 0.0 ? BandLimitedNoise(size, m.programme, m.rate, programmeRandom) : std::vector<double>();
    const std::vector<double> right = m.programme.rms > 0.0 ? BandLimitedNoise(size, m.programme, m.rate, programmeRandom) : std::vector<double>();

    for (std::size_t n = 0; n < size; ++n) {
        const double t = static_cast<double>(n) / m.rate;
        // Bits whose symbols reach t.
        const double cell = (t - m.start) * bitRate;
        // Clamping to 0 before the cast handles the time before the first bit. For a shaped symbol
        // and cell = 20.5, first is 11 and last is 29; these two lie beyond the table and
        // contribute 0. With no bits, last is −1 and the sum stays 0.
        const auto first = static_cast<std::ptrdiff_t>(std::max(0.0, std::floor(cell - symbolEnd * bitRate)));
        const auto last = std::min(static_cast<std::ptrdiff_t>(signs.size()) - 1,
                                   static_cast<std::ptrdiff_t>(std::ceil(cell - symbolBegin * bitRate)));
        double data = 0.0;
        for (std::ptrdiff_t i = first; i <= last; ++i)
            data += signs[static_cast<std::size_t>(i)] * symbol(t - m.start - static_cast<double>(i) * bit);

        // With a pilot, the stereo subcarrier at 2θ and the RDS carrier at 3θ derive from this one
        // phase, so they stay locked to it whatever pilotFrequency and pilotPhase are.
        const double theta = 2.0 * pi * m.pilotFrequency * t + m.pilotPhase;
        const double carrier = m.pilot > 0.0 ? std::sin(3.0 * theta + m.carrierLead)
                                             : std::sin(2.0 * pi * m.carrierFrequency * t + m.carrierLead);
        c.envelope[n] = amplitude * data;
        double programme = 0.0;
        if (!left.empty())
            programme = m.pilot > 0.0 ? 0.45 * (left[n] + right[n]) + 0.46 * (left[n] - right[n]) * std::sin(2.0 * theta)
                                      : 0.45 * (left[n] + right[n]);
        c.samples[n] = (m.pilot > 0.0 ? m.pilot * std::sin(theta) : 0.0) + c.envelope[n] * carrier + programme;
    }

    if (std::isfinite(m.ebN0Db)) {
        // Noise of density N0 over the whole band: variance N0·rate/2.
        const auto from = static_cast<std::size_t>(m.start * m.rate);
        const auto to = static_cast<std::size_t>((m.start + static_cast<double>(bits.size()) * bit) * m.rate);
        // Only the bit cells are averaged, so the time before and after does not lower the
        // measured power; pilot and programme are not part of it.
        double power = 0.0;   // of the envelope on its carrier: half the envelope's mean square
        for (std::size_t n = from; n < to; ++n)
            power += c.envelope[n] * c.envelope[n] / 2.0;
        power /= static_cast<double>(to - from);
        // Bit energy is power · bit. At 10 dB and 192 kHz the noise variance becomes power /
        // 1187.5 / 10 · 96000, about 8.1 times the signal power.
        const double n0 = power * bit / std::pow(10.0, m.ebN0Db / 10.0);
        std::normal_distribution<double> gauss(0.0, std::sqrt(n0 * m.rate / 2.0));
        std::mt19937 noiseRandom(m.noiseSeed);
        for (double& x : c.samples)
            x += gauss(noiseRandom);
    }
    return c;
}

std::uint16_t BlockB(const Station& station, int type, bool versionB, int low5)
{
    // Only low5 is masked, so a pty above 31 would spill into the tp bit. The default station with
    // type 0, version A and low5 = 0 gives 0x0540.
    return static_cast<std::uint16_t>((type << 12) | (versionB ? 1 << 11 : 0) | (station.tp ? 1 << 10 : 0) |
                                      (station.pty << 5) | (low5 & 31));
}

namespace {

std::uint16_t Pair(char a, char b)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(a) << 8) | static_cast<std::uint8_t>(b));
}

}

std::vector<Group> PsGroups(const Station& station, const std::string& ps, const Switches& switches,
                            const std::vector<std::array<std::uint8_t, 2>>& af, bool versionB)
{
    std::vector<Group> groups;
    for (int segment = 0; segment < 4; ++segment) {
        // Segment 0 carries d3, segment 3 carries d0.
        const int di = (switches.di >> (3 - segment)) & 1;
        const int low5 = (switches.ta ? 16 : 0) | (switches.music ? 8 : 0) | (di << 2) | segment;
        const std::array<std::uint8_t, 2> codes = static_cast<std::size_t>(segment) < af.size()
                                                      ? af[static_cast<std::size_t>(segment)]
                                                      : std::array<std::uint8_t, 2>{205, 205};
        // Version B repeats the PI code here, so af is not sent in it.
        const std::uint16_t c = versionB ? station.pi : static_cast<std::uint16_t>((codes[0] << 8) | codes[1]);
        groups.push_back({{station.pi, BlockB(station, 0, versionB, low5), c,
                           Pair(ps[2 * static_cast<std::size_t>(segment)], ps[2 * static_cast<std::size_t>(segment) + 1])}});
    }
    return groups;
}

std::vector<Group> RtGroups(const Station& station, const std::string& text, bool flagB, bool versionB)
{
    const std::size_t capacity = versionB ? 32 : 64;
    const std::size_t perGroup = versionB ? 2 : 4;
    std::string sent = text;
    if (sent.size() < capacity)
        sent += '\r';
    // "HELLO" has grown to 6 characters with its carriage return and is padded to 8, giving two
    // version A groups; version B needs no padding and gives three. An empty text still yields one
    // group.
    while (sent.size() % perGroup != 0)
        sent += ' ';
    std::vector<Group> groups;
    for (std::size_t segment = 0; segment * perGroup < sent.size(); ++segment) {
        const char* s = sent.data() + segment * perGroup;
        // The segment number has four bits, so text must not exceed capacity: a seventeenth
        // segment would reach the flag's bit.
        const int low5 = (flagB ? 16 : 0) | static_cast<int>(segment);
        if (versionB)
            groups.push_back({{station.pi, BlockB(station, 2, true, low5), station.pi, Pair(s[0], s[1])}});
        else
            groups.push_back({{station.pi, BlockB(station, 2, false, low5), Pair(s[0], s[1]), Pair(s[2], s[3])}});
    }
    return groups;
}

Group ClockGroup(const Station& station, int mjd, int hour, int minute, int offsetHalfHours)
{
    const int low5 = (mjd >> 15) & 3;
    // The day number's lower 15 bits share this block with the hour's top bit; its upper two bits
    // are in low5. For 23:45 and offset −5 the hour puts 1 here and 7 into d, which becomes
    // 0x7B65: the offset is sign bit 32 plus magnitude 5, not two's complement.
    const auto c = static_cast<std::uint16_t>(((mjd & 0x7FFF) << 1) | ((hour >> 4) & 1));
    const auto d = static_cast<std::uint16_t>(((hour & 15) << 12) | (minute << 6) | (offsetHalfHours < 0 ? 32 : 0) |
                                              std::abs(offsetHalfHours));
    return {{station.pi, BlockB(station, 4, false, low5), c, d}};
}

Group EccGroup(const Station& station, std::uint8_t ecc)
{
    // Variant 0: paging code 0, then the ECC.
    return {{station.pi, BlockB(station, 1, false, 0), ecc, 0}};
}

std::vector<Group> PtynGroups(const Station& station, const std::string& name, bool flagB)
{
    std::vector<Group> groups;
    for (int segment = 0; segment < 2; ++segment) {
        const char* s = name.data() + 4 * segment;
        groups.push_back({{station.pi, BlockB(station, 10, false, (flagB ? 16 : 0) | segment), Pair(s[0], s[1]),
                           Pair(s[2], s[3])}});
    }
    return groups;
}

Group ApplicationGroup(const Station& station, int groupType, std::uint16_t message, std::uint16_t aid)
{
    // groupType counts type and version together, type · 2 plus 1 for B, the way RtPlusGroup
    // splits it: 22 stands for 11A.
    return {{station.pi, BlockB(station, 3, false, groupType), message, aid}};
}

Group RtPlusGroup(const Station& station, int groupType, bool toggle, bool running, Tag first, Tag second)
{
    // 37 bits after the group type: toggle, running, then type (6), start
    // (6) and length − 1 (6) of the first tag, type (6), start (6) and
    // length − 1 (5) of the second.
    std::uint64_t bits = 0;
    // Each value is cut to its width and appended below the earlier ones. A length of 0 would
    // arrive as −1 and be cut to all ones, so lengths start at 1.
    const auto put = [&bits](std::uint64_t value, int width) { bits = (bits << width) | (value & ((1u << width) - 1)); };
    put(toggle, 1);
    put(running, 1);
    put(static_cast<std::uint64_t>(first.type), 6);
    put(static_cast<std::uint64_t>(first.start), 6);
    put(static_cast<std::uint64_t>(first.length - 1), 6);
    put(static_cast<std::uint64_t>(second.type), 6);
    put(static_cast<std::uint64_t>(second.start), 6);
    put(static_cast<std::uint64_t>(second.length - 1), 5);
    const int type = groupType / 2;
    const bool versionB = groupType % 2 == 1;
    // The 37 bits split as 5, 16 and 16. With toggle and running set and first.type = 4, the top
    // five are 11000: both flags and the upper three bits of the type.
    return {{station.pi, BlockB(station, type, versionB, static_cast<int>(bits >> 32)),
             static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits)}};
}

}
