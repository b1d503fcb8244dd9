/*
 * Turns a finished MpxReport into one JSON document. Render opens the outermost object, writes the
 * members about the source, then passes the same JsonWriter through one function per section, so
 * the order of calls is the order in the text. Each section closes what it opens; a missing End
 * call would leave all later sections one level too deep. Quantities are stored as fractions of
 * full scale, in radians or as ratios, and are converted to kHz, degrees or dB here.
 */
#include "analysis/MpxJson.h"

#include <cmath>
#include <numbers>

#include "analysis/JsonWriter.h"

namespace mpx_json {

namespace {

// A level of the composite as two members, NAME_percent and NAME_khz.
void Level(JsonWriter& json, const MpxReport& report, const std::string& name, double level)
{
    // With fullScaleKHz at 75, a level of 0.1 is written as 10 percent and 7.5 kHz.
    json.Key(name + "_percent").Number(100.0 * level);
    json.Key(name + "_khz").Number(report.fullScaleKHz * level);
}

void Pilot(JsonWriter& json, const MpxReport& report)
{
    const MpxReport::Pilot& pilot = report.pilot;
    const MpxReport::Subcarrier& subcarrier = report.subcarrier;
    // Key returns the writer, so each key and its value form one chain. A key left without a value
    // would make the next member land on its line.
    json.Key("pilot").BeginObject();
    json.Key("present").Boolean(pilot.present);
    json.Key("present_share").Number(pilot.presentShare);
    json.Key("frequency_hz").Number(pilot.frequency);
    Level(json, report, "level", pilot.amplitude);
    json.Key("subcarrier_phase_degrees").Number(subcarrier.phase * 180.0 / std::numbers::pi);
    Level(json, report, "residual_carrier", subcarrier.residualCarrier);
    // An amplitude ratio, hence the factor 20: 0.01 gives −40 dB. For 0 the logarithm is minus
    // infinity, which Number writes as null.
    json.Key("residual_carrier_db").Number(20.0 * std::log10(subcarrier.residualCarrier));
    json.EndObject();
}

// Writes the extremes of the whole recording first, each with its time, then one object per entry
// of deviation.seconds.
void Deviation(JsonWriter& json, const MpxReport& report)
{
    const MpxReport::Deviation& deviation = report.deviation;
    json.Key("deviation").BeginObject();
    Level(json, report, "peak", deviation.peak);
    json.Key("peak_time_s").Number(deviation.peakTime);
    Level(json, report, "percentile_999", deviation.worstPercentile);
    json.Key("percentile_999_start_s").Number(deviation.worstPercentileTime);
    Level(json, report, "dc", deviation.mean);
    json.Key("seconds").BeginArray();
    for (std::size_t s = 0; s < deviation.seconds.size(); ++s) {
        const DeviationMeter::Second& second = deviation.seconds[s];
        json.BeginObject();
        // The index serves as the start time, so seconds must hold consecutive seconds counted
        // from the start of the recording, with no gaps.
        json.Key("start_s").Integer(static_cast<long long>(s));
        json.Key("samples").Integer(static_cast<long long>(second.samples));
        // The entries per second give kHz alone; percent follows from full_scale_khz at the top
        // level.
        json.Key("peak_khz").Number(report.fullScaleKHz * second.peak);
        json.Key("percentile_999_khz").Number(report.fullScaleKHz * second.percentile);
        // The mean square is relative to full scale, so Dbr needs fullScaleKHz as well to relate
        // it to a deviation.
        json.Key("power_dbr").Number(MpxPower::Dbr(second.meanSquare, report.fullScaleKHz));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

// Writes the window length, reference and limit beside the results, so that a reader of the JSON
// can interpret them without knowing this program's constants.
void Power(JsonWriter& json, const MpxReport& report)
{
    const MpxPower& power = report.power;
    json.Key("mpx_power").BeginObject();
    json.Key("window_s").Integer(MpxPower::windowSeconds);
    json.Key("reference_deviation_khz").Number(MpxPower::referenceDeviationKHz);
    json.Key("limit_dbr").Number(MpxPower::limitDbr);
    json.Key("complete").Boolean(power.complete);
    if (power.complete) {
        json.Key("maximum_dbr").Number(power.maximumDbr);
        json.Key("maximum_start_s").Integer(static_cast<long long>(power.maximumStart));
        json.Key("within_limit").Boolean(power.WithinLimit());
    } else {
        // The three members stay in place as null when there is no complete result, so a consumer
        // finds the same keys either way. Leaving within_limit out or writing false could be taken
        // for a verdict.
        json.Key("maximum_dbr").Null();
        json.Key("maximum_start_s").Null();
        json.Key("within_limit").Null();
    }
    json.Key("whole_file_dbr").Number(power.wholeFileDbr);
    json.Key("windows_dbr").BeginArray();
    // Array elements have no key; the writer sets the commas between them. With no windows the
    // array comes out as [].
    for (double dbr : power.windowDbr)
        json.Number(dbr);
    json.EndArray();
    json.EndObject();
}

// The levels are written whether or not the subcarrier was demodulated, so a reader has to look at
// "demodulated" before using them.
void Stereo(JsonWriter& json, const MpxReport& report)
{
    const MpxReport::Stereo& stereo = report.stereo;
    json.Key("stereo").BeginObject();
    json.Key("demodulated").Boolean(report.subcarrier.demodulated);
    Level(json, report, "left_rms", stereo.left);
    Level(json, report, "right_rms", stereo.right);
    Level(json, report, "sum_rms", stereo.sum);
    Level(json, report, "difference_rms", stereo.difference);
    json.Key("separations").BeginArray();
    for (const MpxReport::Separation& s : report.separations) {
        json.BeginObject();
        // A separation runs from one channel to the other, so fromLeft settles both ends: true
        // gives "L" to "R", false "R" to "L".
        json.Key("from").String(s.fromLeft ? "L" : "R");
        json.Key("to").String(s.fromLeft ? "R" : "L");
        json.Key("frequency_hz").Number(s.frequency);
        Level(json, report, "level_rms", s.level);
        json.Key("separation_db").Number(s.separation);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void Rds(JsonWriter& json, const MpxReport& report)
{
    json.Key("rds").BeginObject();
    json.Key("carrier_present").Boolean(report.dataSubcarrier.present);
    Level(json, report, "level_rms", report.dataSubcarrier.level);
    json.EndObject();
}

void Occupancy(JsonWriter& json, const MpxReport& report)
{
    json.Key("occupancy").BeginArray();
    for (const MpxReport::Occupancy& band : report.occupancy) {
        json.BeginObject();
        json.Key("band").String(band.band);
        json.Key("low_hz").Number(band.low);
        json.Key("high_hz").Number(band.high);
        json.Key("share").Number(band.share);
        // The share is a ratio of powers, hence the factor 10 and not 20: 0.5 gives about −3 dB.
        // An empty band with share 0 becomes null.
        json.Key("db").Number(10.0 * std::log10(band.share));
        json.EndObject();
    }
    json.EndArray();
}

}

// Builds the whole text in memory and returns it. The sections must be called between BeginObject
// and EndObject, since each starts with a key.
std::string Render(const MpxReport& report)
{
    JsonWriter json;
    json.BeginObject();
    // Names the layout of this document, so that a consumer can tell which members to expect.
    json.Key("schema").String("tarnex-measure/1");
    json.Key("file").String(report.source.file);
    json.Key("format").String(report.source.format);
    json.Key("channels").Integer(report.source.channels);
    json.Key("channel").Integer(report.source.channel);
    json.Key("rate_hz").Number(report.rate);
    // The cast matches Integer's parameter, which is signed and wide enough for long sample
    // counts.
    json.Key("samples").Integer(static_cast<long long>(report.samples));
    json.Key("seconds").Number(report.seconds);
    json.Key("non_finite_samples").Integer(static_cast<long long>(report.nonFinite));
    json.Key("full_scale_khz").Number(report.fullScaleKHz);
    json.Key("spectrum_frames").Integer(static_cast<long long>(report.spectrumFrames));
    Pilot(json, report);
    Deviation(json, report);
    Power(json, report);
    Stereo(json, report);
    Rds(json, report);
    Occupancy(json, report);
    json.EndObject();
    return json.Text();
}

}
