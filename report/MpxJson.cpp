// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/MpxJson.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <numbers>

#include "report/JsonWriter.h"

namespace mpx_json {

namespace {

// A level of the composite as two members, NAME_percent and NAME_khz.
void Level(JsonWriter& json, const MpxReport& report, const std::string& name, double level)
{
    // The level is a fraction of full scale: 0.09 with a full scale of 75 kHz is written as 9 and
    // 6.75.
    json.Key(name + "_percent").Number(100.0 * level);
    json.Key(name + "_khz").Number(report.fullScaleKHz * level);
}

void Pilot(JsonWriter& json, const MpxReport& report)
{
    const MpxReport::Pilot& pilot = report.pilot;
    const MpxReport::Subcarrier& subcarrier = report.subcarrier;
    json.Key("pilot").BeginObject();
    json.Key("present").Boolean(pilot.present);
    json.Key("present_share").Number(pilot.presentShare);
    json.Key("frequency_hz").Number(pilot.frequency);
    Level(json, report, "level", pilot.amplitude);
    // The report holds the phase in radians.
    json.Key("subcarrier_phase_degrees").Number(subcarrier.phase * 180.0 / std::numbers::pi);
    Level(json, report, "residual_carrier", subcarrier.residualCarrier);
    // An amplitude ratio, hence the factor 20: 0.01 gives -40 dB. An exact zero gives minus
    // infinity, which the writer turns into null.
    json.Key("residual_carrier_db").Number(20.0 * std::log10(subcarrier.residualCarrier));
    json.EndObject();
}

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
        // The index doubles as the start time, so the entries have to be consecutive seconds
        // counted from 0.
        json.Key("start_s").Integer(static_cast<long long>(s));
        json.Key("samples").Integer(static_cast<long long>(second.samples));
        json.Key("peak_khz").Number(report.fullScaleKHz * second.peak);
        json.Key("percentile_999_khz").Number(report.fullScaleKHz * second.percentile);
        // The mean square goes through the same conversion as in the plot's power panel, so both
        // show the same figure for a second.
        json.Key("power_dbr").Number(MpxPower::Dbr(second.meanSquare, report.fullScaleKHz));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void Power(JsonWriter& json, const MpxReport& report)
{
    const MpxPower& power = report.power;
    json.Key("mpx_power").BeginObject();
    json.Key("window_s").Integer(MpxPower::windowSeconds);
    json.Key("reference_deviation_khz").Number(MpxPower::referenceDeviationKHz);
    json.Key("limit_dbr").Number(MpxPower::limitDbr);
    json.Key("complete").Boolean(power.complete);
    // The three members are written in both branches, as null while no window is complete, so a
    // script finds the same keys for a short recording.
    if (power.complete) {
        json.Key("maximum_dbr").Number(power.maximumDbr);
        json.Key("maximum_start_s").Integer(static_cast<long long>(power.maximumStart));
        json.Key("within_limit").Boolean(power.WithinLimit());
    } else {
        json.Key("maximum_dbr").Null();
        json.Key("maximum_start_s").Null();
        json.Key("within_limit").Null();
    }
    // Written whether or not a window is complete; for a short recording it is the power figure
    // that remains.
    json.Key("whole_file_dbr").Number(power.wholeFileDbr);
    json.Key("windows_dbr").BeginArray();
    // Array elements take no key. A value that is not finite still takes its place as null, so
    // positions in the array keep matching the windows.
    for (double dbr : power.windowDbr)
        json.Number(dbr);
    json.EndArray();
    json.EndObject();
}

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
        // Each entry is one direction: the channel that carries the signal, and the opposite one
        // it leaks into.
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

// Writes the key in every case and null for a missing value, so absence differs from 0 or false.
// The branch on T keeps a bool as true or false; through Integer it would become 1 or 0.
template <typename T>
void Optional(JsonWriter& json, const char* key, const std::optional<T>& value)
{
    json.Key(key);
    if (!value)
        json.Null();
    else if constexpr (std::is_same_v<T, bool>)
        json.Boolean(*value);
    else
        json.Integer(static_cast<long long>(*value));
}

void TimedTexts(JsonWriter& json, const char* key, const std::vector<receiver::RdsTimedText>& texts)
{
    json.Key(key).BeginArray();
    for (const receiver::RdsTimedText& text : texts)
        json.BeginObject().Key("text").String(text.text).Key("time_s").Number(text.time).EndObject();
    json.EndArray();
}

// Adds its members straight to the object the caller has open and opens none of its own, so it has
// to run between BeginObject and EndObject of "rds".
void Station(JsonWriter& json, const receiver::RdsReport& rds)
{
    const receiver::RdsStation& station = rds.station;
    Optional(json, "pi", station.pi);
    // After a key exactly one value must follow, which is why each branch below writes one, here
    // and for the other members that may be null.
    json.Key("pi_hex");
    if (station.pi) {
        // At least four digits with leading zeros: 54321 becomes "D431", and 0x0C1A keeps its
        // zero. The member "pi" holds the same value as a plain integer.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(*station.pi));
        json.String(hex);
    } else {
        json.Null();
    }
    json.Key("ps").String(station.ps);
    json.Key("rt").String(station.rt);
    Optional(json, "rt_flag_b", station.rtFlag);
    Optional(json, "pty", station.pty);
    Optional(json, "tp", station.tp);
    Optional(json, "ta", station.ta);
    Optional(json, "music", station.music);
    json.Key("di").Integer(station.di);
    json.Key("di_received").Integer(station.diReceived);
    json.Key("af_khz");
    // A missing list is null, while a list without entries is an empty array.
    if (station.af) {
        json.BeginArray();
        for (int khz : *station.af)
            json.Integer(khz);
        json.EndArray();
    } else {
        json.Null();
    }
    Optional(json, "ecc", station.ecc);
    json.Key("ptyn").String(station.ptyn);
    json.Key("clock_time");
    if (station.clockTime) {
        const receiver::RdsClockTime& ct = *station.clockTime;
        json.BeginObject();
        json.Key("time_s").Number(ct.time);
        json.Key("mjd").Integer(ct.modifiedJulianDay);
        json.Key("year").Integer(ct.year).Key("month").Integer(ct.month).Key("day").Integer(ct.day);
        json.Key("hour").Integer(ct.hour).Key("minute").Integer(ct.minute);
        // Counted in half hours: 3 stands for an hour and a half.
        json.Key("local_offset_half_hours").Integer(ct.localOffsetHalfHours);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("rt_plus");
    if (station.rtPlus) {
        json.BeginObject();
        json.Key("item_toggle").Boolean(station.rtPlus->itemToggle);
        json.Key("item_running").Boolean(station.rtPlus->itemRunning);
        json.Key("tags").BeginArray();
        for (const receiver::RdsRtPlusTag& tag : station.rtPlus->tags) {
            json.BeginObject();
            json.Key("content_type").Integer(tag.contentType);
            // The class name is looked up from the number written just before it, so the two
            // agree.
            json.Key("class").String(receiver::RdsRtPlusClassName(tag.contentType));
            json.Key("text").String(tag.text);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    } else {
        json.Null();
    }
    // The histories belong to the report and not to the station, but they land in the same JSON
    // object.
    TimedTexts(json, "ps_history", rds.psHistory);
    TimedTexts(json, "rt_history", rds.rtHistory);
}

void Rds(JsonWriter& json, const MpxReport& report)
{
    const receiver::RdsReport& rds = report.rds;
    json.Key("rds").BeginObject();
    // Presence and rms level come from the report's data subcarrier; peak, frequency and phase
    // come from the RDS receiver's own carrier figures.
    json.Key("carrier_present").Boolean(report.dataSubcarrier.present);
    Level(json, report, "level_rms", report.dataSubcarrier.level);
    // This peak is already in percent while Level expects a fraction: 5 becomes 0.05, which Level
    // writes as 5 % and, at a full scale of 75 kHz, 3.75 kHz.
    Level(json, report, "level_peak", rds.carrier.peakPercent / 100.0);
    json.Key("carrier_frequency_hz").Number(rds.carrier.frequency);
    json.Key("carrier_phase_degrees").Number(rds.carrier.phaseDegrees);
    json.Key("synchronised").Boolean(rds.synchronised);
    json.Key("blocks").BeginObject();
    json.Key("clean").Integer(static_cast<long long>(rds.blocks.clean));
    json.Key("corrected").Integer(static_cast<long long>(rds.blocks.corrected));
    json.Key("uncorrectable").Integer(static_cast<long long>(rds.blocks.uncorrectable));
    json.Key("lost").Integer(static_cast<long long>(rds.blocks.lost));
    json.Key("error_rate").Number(rds.blocks.ErrorRate());
    json.EndObject();
    json.Key("groups").BeginObject();
    // The index is the group type that RdsGroupName turns into the key. Types with a count of zero
    // are left out, so a script has to read a missing key as none received.
    for (int type = 0; type < static_cast<int>(rds.groups.size()); ++type) {
        if (rds.groups[static_cast<std::size_t>(type)] > 0)
            json.Key(receiver::RdsGroupName(type)).Integer(static_cast<long long>(rds.groups[static_cast<std::size_t>(type)]));
    }
    json.EndObject();
    Station(json, rds);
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
        // A share of power, hence the factor 10: 0.01 gives -20 dB. A band with a share of zero
        // gets null here, since its logarithm is minus infinity.
        json.Key("db").Number(10.0 * std::log10(band.share));
        json.EndObject();
    }
    json.EndArray();
}

}

// Builds the document in one pass: the general figures first, then one helper per section, each
// adding one member to the open root object. The writer emits members in call order and does not
// check the nesting, so each Begin needs its matching End before the next section starts.
std::string Render(const MpxReport& report)
{
    JsonWriter json;
    json.BeginObject();
    json.Key("schema").String("tarnex-measure/1");
    json.Key("file").String(report.source.file);
    json.Key("format").String(report.source.format);
    json.Key("channels").Integer(report.source.channels);
    json.Key("channel").Integer(report.source.channel);
    json.Key("rate_hz").Number(report.rate);
    // Counts go through Integer because Number keeps ten digits: 13824000001 samples, some 20
    // hours at 192 kHz, would come out as 1.3824e+10.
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
    // Only valid once the root object is closed, as Text adds nothing but the final newline.
    return json.Text();
}

}
