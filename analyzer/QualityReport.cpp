// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyzer/QualityReport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <sstream>
#include <stdexcept>

#include "report/NumberText.h"
#include "measure/PowerDensity.h"
#include "measure/StereoDecoder.h"
#include "analyzer/TestSignal.h"
#include "StreamFormat.h"

namespace {

using number_text::Number;

// What the design states, written here and not read from the encoder, so
// that the report holds the encoder to it.
namespace design {
// The composite's weights in stereo: of L + R, of L − R on the subcarrier,
// and of the pilot's sine.
constexpr double sum = 0.45;
constexpr double difference = 0.46;
constexpr double pilot = 0.09;
// The audio low-pass, a frequency-sampling design: lowPassPoints points
// evenly from 0 Hz to half the stream's rate; gain 1 up to two points' spacing
// below lowPassCutoff, 0 from two spacings above it, a raised-cosine fall
// between; the symmetric filter's response runs through every point.
constexpr double lowPassCutoff = 16500.0;
constexpr int lowPassPoints = 60;
}

constexpr double reference = 1000.0;
// Audio up to 15 kHz on the subcarrier reaches 53 kHz; the low-pass lets
// the difference channel through up to its stop edge, 19.75 kHz, which
// reaches 57.75 kHz. Power beyond that comes from the clipper.
constexpr double occupancyEdges[] = {53000.0, 58000.0};
constexpr double unbounded = std::numeric_limits<double>::infinity();

double Decibels(double amplitudeRatio)
{
    return 20.0 * std::log10(amplitudeRatio);
}

std::string FrequencyText(double f)
{
    std::ostringstream text;
    if (f >= 1000.0)
        text << f / 1000.0 << " kHz";
    else
        text << f << " Hz";
    return text.str();
}

// One second after the first quarter second, in which the low-pass and the
// resampler have settled: whole cycles of every integer-hertz tone.
std::vector<double> SettledSecond(const WaveFile& recording)
{
    const std::vector<double> channel = recording.Channel(0);
    const auto start = static_cast<std::size_t>(recording.rate / 4);
    const auto length = static_cast<std::size_t>(recording.rate);
    if (channel.size() < start + length)
        throw std::runtime_error("a recording is shorter than 1.25 s");
    return {channel.begin() + static_cast<std::ptrdiff_t>(start),
            channel.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

std::string Tolerance(double centre, double tolerance, int decimals, const std::string& unit)
{
    return Number(centre, decimals) + " ± " + Number(tolerance, decimals) + " " + unit;
}

}

double QualityReport::WeightLimitedSeparation()
{
    return Decibels((design::difference + design::sum) / (design::difference - design::sum));
}

// The zero-phase response of 2M + 1 symmetric taps is a cosine series of
// M + 1 terms; through M + 1 points spaced evenly from 0 to half the rate
// that series is the inverse of their type-I discrete cosine transform,
// which gives the response anywhere without the filter's taps.
double QualityReport::DesignedResponse(double f)
{
    constexpr int m = design::lowPassPoints - 1;
    static const std::vector<double> series = [] {
        const double spacing = stream::sampleRate / 2.0 / m;
        const double passEdge = design::lowPassCutoff - 2.0 * spacing;
        const double stopEdge = design::lowPassCutoff + 2.0 * spacing;
        std::vector<double> points(m + 1);
        for (int i = 0; i <= m; ++i) {
            const double at = i * spacing;
            if (at <= passEdge)
                points[i] = 1.0;
            else if (at < stopEdge)
                points[i] = (1.0 + std::cos(std::numbers::pi * (at - passEdge) / (4.0 * spacing))) / 2.0;
        }
        // Both ends of the transform count half.
        const auto weight = [](int i) { return i == 0 || i == m ? 0.5 : 1.0; };
        std::vector<double> terms(m + 1);
        for (int k = 0; k <= m; ++k) {
            double sum = 0.0;
            for (int i = 0; i <= m; ++i)
                sum += weight(i) * points[i] * std::cos(std::numbers::pi * k * i / m);
            terms[k] = 2.0 * weight(k) * sum / m;
        }
        return terms;
    }();
    const auto gain = [](double frequency) {
        const double omega = 2.0 * std::numbers::pi * frequency / stream::sampleRate;
        double sum = 0.0;
        for (int k = 0; k <= m; ++k)
            sum += series[k] * std::cos(k * omega);
        return std::abs(sum);
    };
    return Decibels(gain(f) / gain(reference));
}

QualityReport::QualityReport(const Recordings& recordings)
{
    MeasurePilot(recordings("silence"));
    MeasureOccupancy(recordings("silence"), "silence", -60.0);
    MeasureSubcarrier(recordings("left"));
    MeasureSeparation(recordings("left"), "left", true);
    MeasureSeparation(recordings("right"), "right", false);
    MeasureResponse(recordings("sum"), recordings("difference"));
    for (const std::string name : {"noise", "loud-noise"}) {
        const WaveFile noise = recordings(name);
        MeasureOccupancy(noise, name, unbounded);
        MeasurePeak(noise, name);
    }
}

void QualityReport::MeasurePilot(const WaveFile& silence)
{
    const std::vector<double> window = SettledSecond(silence);
    const StereoDecoder receiver(window, silence.rate);
    constexpr double tolerance = 2.0;
    measurements.push_back({"Pilot frequency", "silence", receiver.PilotFrequency(), "Hz", 4,
                            stream::pilotFrequency - tolerance, stream::pilotFrequency + tolerance,
                            Tolerance(stream::pilotFrequency, tolerance, 0, "Hz")});
    // Within one point of full modulation of the design's level.
    const double low = 100.0 * design::pilot - 1.0;
    const double high = 100.0 * design::pilot + 1.0;
    measurements.push_back({"Pilot level, of full modulation", "silence", 100.0 * receiver.Pilot().amplitude, "%", 3,
                            low, high, Number(low, 0) + " … " + Number(high, 0) + " %"});
}

void QualityReport::MeasureSubcarrier(const WaveFile& left)
{
    const std::vector<double> window = SettledSecond(left);
    const StereoDecoder receiver(window, left.rate);
    measurements.push_back({"Subcarrier phase against twice the pilot's (1 kHz)", "left",
                            receiver.SubcarrierPhase(reference) * 180.0 / std::numbers::pi, "°", 4, -1.0, 1.0,
                            "0 ± 1°"});
    measurements.push_back({"Residual 38 kHz carrier, of full modulation", "left",
                            Decibels(receiver.ResidualCarrier()), "dB", 1, -unbounded, -40.0, "≤ −40 dB"});
}

void QualityReport::MeasureSeparation(const WaveFile& recording, const std::string& name, bool fromLeft)
{
    const std::vector<double> window = SettledSecond(recording);
    const StereoDecoder receiver(window, recording.rate);
    const double limit = WeightLimitedSeparation();
    for (double f : FindTestSignal(name).frequencies) {
        const double separation = fromLeft ? receiver.SeparationFromLeft(f) : receiver.SeparationFromRight(f);
        measurements.push_back({std::string("Separation ") + (fromLeft ? "L → R" : "R → L") + " at " +
                                    FrequencyText(f),
                                name, separation, "dB", 2, limit - 0.1, limit + 0.1,
                                Tolerance(limit, 0.1, 2, "dB") + " (ideal receiver)"});
    }
}

void QualityReport::MeasureResponse(const WaveFile& sum, const WaveFile& difference)
{
    const std::vector<double> sumWindow = SettledSecond(sum);
    const std::vector<double> differenceWindow = SettledSecond(difference);
    const StereoDecoder sumReceiver(sumWindow, sum.rate);
    const StereoDecoder differenceReceiver(differenceWindow, difference.rate);
    const double sumReference = std::abs(sumReceiver.Sum(reference));
    const double differenceReference = std::abs(differenceReceiver.Difference(reference));

    // Both channels pass the same low-pass, so both follow its design; the
    // resampler from 48 kHz adds less than 0.01 dB below 20 kHz.
    constexpr double tolerance = 0.05;
    for (double f : FindTestSignal("sum").frequencies) {
        if (f == reference)
            continue;
        const double designed = DesignedResponse(f);
        const std::string bound = "design " + Tolerance(designed, tolerance, 3, "dB");
        measurements.push_back({"L+R response at " + FrequencyText(f) + ", against 1 kHz", "sum",
                                Decibels(std::abs(sumReceiver.Sum(f)) / sumReference), "dB", 3,
                                designed - tolerance, designed + tolerance, bound});
        measurements.push_back({"L−R response at " + FrequencyText(f) + ", against 1 kHz", "difference",
                                Decibels(std::abs(differenceReceiver.Difference(f)) / differenceReference), "dB",
                                3, designed - tolerance, designed + tolerance, bound});
    }
    const double weights = Decibels(design::difference / design::sum);
    measurements.push_back({"L−R gain against L+R at 1 kHz (" + Number(design::difference, 2) + " against " +
                                Number(design::sum, 2) + ")",
                            "sum, difference",
                            Decibels(differenceReference / sumReference), "dB", 3, weights - 0.01, weights + 0.01,
                            Tolerance(weights, 0.01, 3, "dB")});
}

void QualityReport::MeasureOccupancy(const WaveFile& recording, const std::string& name, double high)
{
    const std::vector<double> window = SettledSecond(recording);
    const PowerDensity spectrum(window, recording.rate);
    for (double edge : occupancyEdges) {
        const double above = spectrum.BandPower(edge, recording.rate);
        measurements.push_back({"Power above " + FrequencyText(edge) + ", against the whole composite", name,
                                10.0 * std::log10(above / spectrum.TotalPower()), "dB", 1, -unbounded, high,
                                high == unbounded ? "" : "≤ " + Number(high, 0) + " dB"});
    }
}

void QualityReport::MeasurePeak(const WaveFile& recording, const std::string& name)
{
    // Both clipped channels at full scale and the pilot at its crest.
    const double largest = 2.0 * design::sum + design::pilot;
    const double peak = std::ranges::max(recording.samples, {}, [](double x) { return std::fabs(x); });
    measurements.push_back(
        {"Composite peak, of full modulation", name, std::fabs(peak), "", 4, 0.0, largest, "≤ " + Number(largest, 2)});
}

bool QualityReport::WithinBounds() const
{
    return std::ranges::all_of(measurements, &Measurement::Within);
}

std::string QualityReport::Table() const
{
    std::ostringstream table;
    table << "| Quantity | Test signal | Measured | Bound |\n|---|---|---:|---|\n";
    for (const Measurement& m : measurements) {
        table << "| " << m.quantity << " | " << m.signal << " | " << Number(m.value, m.decimals);
        if (!m.unit.empty())
            table << (m.unit == "°" ? "" : " ") << m.unit;
        table << " | " << (m.bound.empty() ? "(for information)" : m.bound);
        if (!m.Within())
            table << " **outside**";
        table << " |\n";
    }
    return table.str();
}
