// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/MpxTable.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <numbers>
#include <sstream>
#include <vector>

#include "measure/MpxBands.h"
#include "report/NumberText.h"

namespace mpx_table {

namespace {

using number_text::Clock;
using number_text::Number;
using number_text::Signed;

// Row indents by two and pads its label to this width, so values start at column 30; lines written
// without the indent pad to labelWidth + 2 to meet the same column.
constexpr std::size_t labelWidth = 28;
constexpr std::size_t mostRows = 30;
// Keep these ascending, since RowSeconds takes the first length that fits, and keep 3600 last,
// since longer recordings go on from there in whole hours.
constexpr std::size_t rowLengths[] = {1, 5, 10, 30, 60, 300, 600, 1800, 3600};

// Columns count characters, not the bytes of their UTF-8.
std::size_t Width(const std::string& text)
{
    // A UTF-8 continuation byte has the form 10xxxxxx and is skipped, so "−", three bytes long,
    // counts as one column.
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Pad(const std::string& text, std::size_t width)
{
    // The comparison comes first because the unsigned difference would wrap for a text wider than
    // the column. Such a text is returned whole, with no space after it.
    return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

// Gathers the whole report in one stream. Sections with plain label and value lines go through
// Row; those with a layout of their own, such as the rows over time, write to out directly and
// must end their own lines.
class Table {
public:
    explicit Table(const MpxReport& report) : fullScaleKHz(report.fullScaleKHz) {}

    void Section(const std::string& title)
    {
        out << '\n' << title << '\n';
    }
    void Row(const std::string& label, const std::string& value)
    {
        out << "  " << Pad(label, labelWidth) << value << '\n';
    }
    // A level of the composite: % of full deviation and kHz.
    std::string Level(double level, int decimals = 2) const
    {
        // With a full scale of 75 kHz, a level of 0.5 gives "50.00 %", padded to ten columns, then
        // "37.50 kHz".
        return Pad(Number(100.0 * level, decimals) + " %", 10) + Number(fullScaleKHz * level, decimals) + " kHz";
    }
    std::string Text() const { return out.str(); }

    std::ostringstream out;

private:
    // The deviation in kHz that a level of 1.0 stands for.
    double fullScaleKHz;
};

// Takes a ratio of powers, hence the factor 10: 0.5 gives "−3.0 dB". A zero ratio has no finite
// logarithm and gets a fixed text, so amplitudes must be squared before they come here.
std::string Decibels(double ratio, int decimals = 1)
{
    return ratio > 0.0 ? Number(10.0 * std::log10(ratio), decimals) + " dB" : "−∞ dB";
}

std::string Dbr(double dbr)
{
    // The logarithm of zero power is minus infinity, which is caught here so that Signed gets
    // finite figures only.
    return std::isfinite(dbr) ? Signed(dbr, 2) + " dBr" : "−∞ dBr (silence)";
}

void Recording(Table& table, const MpxReport& report)
{
    const MpxReport::Source& source = report.source;
    table.out << Pad("File", labelWidth + 2) << source.file << '\n';
    table.out << Pad("Format", labelWidth + 2) << source.format << ", " << source.channels
              << (source.channels == 1 ? " channel" : " channels") << ", channel " << source.channel
              << " analysed\n";
    table.out << Pad("Length", labelWidth + 2) << Number(report.seconds, 3) << " s";
    // From one minute on, the length is repeated as a clock reading: 75.25 s becomes "75.250 s
    // (0:01:15.3)".
    if (report.seconds >= 60.0)
        table.out << " (" << Clock(report.seconds, 1) << ")";
    table.out << " at " << static_cast<long long>(report.rate) << " samples/s\n";
    table.out << Pad("Full scale", labelWidth + 2) << "±1.0 = ±" << Number(report.fullScaleKHz, 1)
              << " kHz deviation\n";
    if (report.nonFinite > 0)
        table.out << Pad("Bad samples", labelWidth + 2) << report.nonFinite
                  << " not finite (NaN or infinite), counted as silence\n";
}

void Pilot(Table& table, const MpxReport& report)
{
    table.Section("Pilot");
    const MpxReport::Pilot& pilot = report.pilot;
    // This test comes before the one for presence: with no block measured, the table must not
    // claim that the pilot is absent.
    if (pilot.blocks == 0) {
        table.Row("—", "the recording is shorter than one pilot block (1/20 s)");
        return;
    }
    if (!pilot.present) {
        table.Row("Present", "no: a mono composite, nothing to decode stereo with");
        return;
    }
    table.Row("Present", pilot.presentShare >= 1.0 ? "yes, throughout"
                                                    : "yes, " + Number(100.0 * pilot.presentShare, 1) + " % of the time");
    // Two decimals hold on 10 s and more; a shorter file gets one.
    table.Row("Frequency", std::isnan(pilot.frequency) ? "—"
                                                        : Number(pilot.frequency, report.seconds >= 10.0 ? 2 : 1) + " Hz");
    table.Row("Level", table.Level(pilot.amplitude));
    const MpxReport::Subcarrier& subcarrier = report.subcarrier;
    // The phase is held in radians and printed in degrees, so 0.01 shows as +0.573°. Without a
    // measurement the row stays, with the reason in place of a figure.
    table.Row("38 kHz subcarrier phase", subcarrier.phaseMeasured
                                             ? Signed(subcarrier.phase * 180.0 / std::numbers::pi, 3) +
                                                   "° against twice the pilot's"
                                             : "— (no difference signal to measure it on)");
    const double residual = subcarrier.residualCarrier;
    // The residual is an amplitude, so it is squared for Decibels but not for the percentage: 0.01
    // reads −40.0 dB and 1.0000 %.
    table.Row("Residual 38 kHz carrier",
              Decibels(residual * residual) + " of full deviation (" + Number(100.0 * residual, 4) + " %)");
}

void Deviation(Table& table, const MpxReport& report)
{
    table.Section("Deviation");
    const MpxReport::Deviation& deviation = report.deviation;
    table.Row("Peak", table.Level(deviation.peak) + "   at " + Clock(deviation.peakTime, 3));
    table.Row("99.9th percentile", table.Level(deviation.worstPercentile) + "   highest second, from " +
                                       Clock(deviation.worstPercentileTime));
    table.Row("DC offset", table.Level(deviation.mean, 3));
}

void Power(Table& table, const MpxReport& report)
{
    table.Section("MPX power (ITU-R BS.412: 60 s windows, 0 dBr = a sine at ±19 kHz)");
    const MpxPower& power = report.power;
    if (power.complete) {
        // With the limit at 0 dBr, the reading is itself the excess: 1.25 dBr is reported as over
        // by 1.25 dB.
        table.Row("Highest 60 s window", Pad(Dbr(power.maximumDbr), 12) + "from " +
                                             Clock(static_cast<double>(power.maximumStart)) + ", " +
                                             (power.WithinLimit() ? "within the +0 dBr limit"
                                                                  : "over the +0 dBr limit by " +
                                                                        Number(power.maximumDbr, 2) + " dB"));
        table.Row("Whole file", Dbr(power.wholeFileDbr));
    } else {
        table.Row("Whole file", Pad(Dbr(power.wholeFileDbr), 12) + "the file is shorter than 60 s: no window to judge");
    }
}

// The figures that come from the averaged spectrum need one frame of it.
bool SpectrumMissing(Table& table, const MpxReport& report)
{
    // When there is no frame, this writes the explaining row itself and the caller only has to
    // return. Callers open their section first, so that the row lands under its title.
    if (report.spectrumFrames > 0)
        return false;
    table.Row("—", "the recording is shorter than one spectrum frame (8192 samples)");
    return true;
}

void Stereo(Table& table, const MpxReport& report)
{
    table.Section("Stereo (decoded with the measured pilot; rms over 20 Hz–15 kHz)");
    if (SpectrumMissing(table, report))
        return;
    const MpxReport::Stereo& stereo = report.stereo;
    // Without a demodulated subcarrier there is no left, right or difference to show, so the sum
    // is the only row.
    if (!report.subcarrier.demodulated) {
        table.Row("M (sum)", table.Level(stereo.sum) + "   no pilot: mono");
        return;
    }
    table.Row("L", table.Level(stereo.left));
    table.Row("R", table.Level(stereo.right));
    table.Row("M (sum)", table.Level(stereo.sum));
    table.Row("S (difference)", table.Level(stereo.difference));
    for (const MpxReport::Separation& s : report.separations) {
        const std::string direction = s.fromLeft ? "L → R" : "R → L";
        // An infinite separation is written as a sign, as Number is meant for finite values. The
        // tone's channel is the one the direction starts from.
        table.Row("Separation " + direction,
                  (std::isfinite(s.separation) ? Number(s.separation, 2) + " dB" : "∞ dB") + " at " +
                      Number(s.frequency, 0) + " Hz (tone in " + (s.fromLeft ? "L" : "R") + " at " +
                      Number(100.0 * s.level, 2) + " % rms)");
    }
    if (report.separations.empty())
        table.Row("Separation", "— (needs a tone in one channel)");
}

// Zeros fill the value up to the given digits, so 0x2F with four digits gives "002F"; a longer
// value is not cut. The stream is local, which keeps the hex and fill settings out of the table's
// own stream.
std::string Hex(unsigned value, int digits)
{
    std::ostringstream text;
    text << std::uppercase << std::hex << std::setw(digits) << std::setfill('0') << value;
    return text.str();
}

std::string OnOff(const std::optional<bool>& flag)
{
    // The outer test asks whether the flag is known, the inner one for its value; a dash therefore
    // differs from "off".
    return flag ? (*flag ? "on" : "off") : "—";
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Prints what the decoder gathered about the station. PI, PS, RadioText, PTY, TP, TA and
// music/speech keep their row with a dash when unknown, while DI, AF, ECC, PTYN, CT and RT+ appear
// only when there is something to show.
void Station(Table& table, const receiver::RdsReport& rds)
{
    const receiver::RdsStation& station = rds.station;
    table.Row("PI", station.pi ? Hex(*station.pi, 4) : "—");
    table.Row("PS", station.ps.empty() ? "—" : Quoted(station.ps));
    // The history is listed only from two entries on; the empty label sets its rows under the PS.
    for (std::size_t i = 0; rds.psHistory.size() > 1 && i < rds.psHistory.size(); ++i)
        table.Row("", Quoted(rds.psHistory[i].text) + " from " + Clock(rds.psHistory[i].time, 1));
    // The flag letter is B for true and A for false, and is left out while the flag is unknown.
    table.Row("RadioText", station.rt.empty() ? "—"
                                              : Quoted(station.rt) + (station.rtFlag ? (*station.rtFlag ? " (B)" : " (A)") : ""));
    table.Row("PTY", station.pty ? std::to_string(*station.pty) : "—");
    table.Row("TP, TA", OnOff(station.tp) + ", " + OnOff(station.ta));
    table.Row("Music/speech", station.music ? (*station.music ? "music" : "speech") : "—");
    if (station.diReceived != 0) {
        std::string di;
        const char* names[] = {"stereo", "artificial head", "compressed", "dynamic PTY"};
        for (int bit = 0; bit < 4; ++bit) {
            // The names are indexed by bit, and diReceived tells which bits of di are known. With
            // diReceived 0101 and di 0001 the row reads "stereo yes, compressed no".
            if (station.diReceived & (1 << bit))
                di += std::string(di.empty() ? "" : ", ") + names[bit] + ((station.di & (1 << bit)) ? " yes" : " no");
        }
        table.Row("DI", di);
    }
    // An empty list prints "none", which is not the same as no list at all, where the row is
    // missing. Entries are in kHz, so 98500 prints as 98.5.
    if (station.af) {
        std::string list;
        for (int khz : *station.af)
            list += (list.empty() ? "" : ", ") + Number(khz / 1000.0, 1);
        table.Row("AF", list.empty() ? "none" : list + " MHz");
    }
    if (station.ecc)
        table.Row("ECC", Hex(*station.ecc, 2));
    if (!station.ptyn.empty())
        table.Row("PTYN", Quoted(station.ptyn));
    if (station.clockTime) {
        const receiver::RdsClockTime& ct = *station.clockTime;
        std::ostringstream text;
        // The width holds for one item only and is set again before each field, while the zero
        // fill stays. The offset counts half hours, so 3 prints as +1.5 h; the date and time are
        // printed without it.
        text << ct.year << '-' << std::setfill('0') << std::setw(2) << ct.month << '-' << std::setw(2) << ct.day << ' '
             << std::setw(2) << ct.hour << ':' << std::setw(2) << ct.minute << " UTC, local offset "
             << Signed(ct.localOffsetHalfHours / 2.0, 1) << " h (at " << Clock(ct.time, 1) << ")";
        table.Row("CT", text.str());
    }
    if (station.rtPlus) {
        for (const receiver::RdsRtPlusTag& tag : station.rtPlus->tags) {
            const std::string name = receiver::RdsRtPlusClassName(tag.contentType);
            // A content type without a name is shown by its number.
            table.Row("RT+ " + (name.empty() ? std::to_string(tag.contentType) : name), Quoted(tag.text));
        }
    }
    std::string groups;
    // The index into the counts is the group type itself, so it is what RdsGroupName is asked
    // about; types with a zero count are skipped.
    for (int type = 0; type < static_cast<int>(rds.groups.size()); ++type) {
        if (rds.groups[static_cast<std::size_t>(type)] > 0)
            groups += (groups.empty() ? "" : ", ") + receiver::RdsGroupName(type) + " ×" +
                      std::to_string(rds.groups[static_cast<std::size_t>(type)]);
    }
    table.Row("Groups", groups);
}

void Rds(Table& table, const MpxReport& report)
{
    table.Section("RDS");
    if (SpectrumMissing(table, report))
        return;
    const MpxReport::DataSubcarrier& data = report.dataSubcarrier;
    const receiver::RdsCarrier& carrier = report.rds.carrier;
    std::string subcarrier = std::string(data.present ? "carrier present" : "carrier absent") + ", level " +
                             Number(100.0 * data.level, 2) + " % rms (" + Number(report.fullScaleKHz * data.level, 2) +
                             " kHz) over 57 ± 2.4 kHz";
    // Unlike data.level, a fraction, the peak is already in percent and is divided by 100 for the
    // kHz: 3 % of 75 kHz is 2.25 kHz.
    if (data.present && carrier.peakPercent > 0.0)
        subcarrier += ", peak " + Number(carrier.peakPercent, 2) + " % (" +
                      Number(report.fullScaleKHz * carrier.peakPercent / 100.0, 2) + " kHz)";
    table.Row("57 kHz", subcarrier);
    if (std::isfinite(carrier.phaseDegrees))
        table.Row("Carrier phase", Signed(carrier.phaseDegrees, 2) + "° against three times the pilot's");
    const receiver::RdsBlockCounts& blocks = report.rds.blocks;
    // Uncorrectable and lost blocks alone do not count as decoding, so the error rate and the
    // station's rows need at least one usable block.
    if (blocks.clean + blocks.corrected == 0) {
        table.Row("Decoded", "nothing: no RDS block found");
        return;
    }
    table.Row("Block error rate", Number(100.0 * blocks.ErrorRate(), 2) + " % of " + std::to_string(blocks.Expected()) +
                                      " blocks (" + std::to_string(blocks.clean) + " clean, " +
                                      std::to_string(blocks.corrected) + " corrected, " +
                                      std::to_string(blocks.uncorrectable) + " uncorrectable, " +
                                      std::to_string(blocks.lost) + " lost)");
    Station(table, report.rds);
}

void Occupancy(Table& table, const MpxReport& report)
{
    table.Section("Occupancy (power in each band against the whole composite)");
    if (SpectrumMissing(table, report))
        return;
    // A share of 0.25 reads "−6.0 dB" and "25.00 %".
    for (const MpxReport::Occupancy& band : report.occupancy)
        table.Row(band.band, Pad(Decibels(band.share), 12) + Number(100.0 * band.share, 2) + " %");
}

void OverTime(Table& table, const MpxReport& report)
{
    const std::vector<DeviationMeter::Second>& seconds = report.deviation.seconds;
    // An empty list gives a length of 1 and no pass through the loop, leaving just the title and
    // the column heads.
    const std::size_t length = RowSeconds(seconds.size());
    table.Section("Deviation and power over time (rows of " + std::to_string(length) + " s)");
    // The last column traces the MPX power against its limit: the 60 s
    // window that ends with the row (once 60 s have passed).
    table.out << "  " << Pad("From", 12) << Pad("To", 12) << Pad("Peak", 14) << Pad("99.9 %", 14) << Pad("Power", 14)
              << "60 s to here\n";
    for (std::size_t first = 0; first < seconds.size(); first += length) {
        // The last row may hold fewer seconds than the others.
        const std::size_t last = std::min(first + length, seconds.size());
        double peak = 0.0, percentile = 0.0, energy = 0.0;
        std::size_t samples = 0;
        for (std::size_t s = first; s < last; ++s) {
            peak = std::max(peak, seconds[s].peak);
            // This is the highest of the seconds' percentiles, not a percentile taken over the
            // whole row.
            percentile = std::max(percentile, seconds[s].percentile);
            // Each mean square is weighted by its samples, so that a short last second counts only
            // for its length: 1000 samples at 0.04 and 500 at 0.01 average 0.03.
            energy += seconds[s].meanSquare * static_cast<double>(seconds[s].samples);
            samples += seconds[s].samples;
        }
        // The end comes from the samples counted, so a row from 10 s holding 2.5 s of them ends at
        // 12.5. The decimal is printed only when the end is not a whole second.
        const double end = static_cast<double>(first) + static_cast<double>(samples) / report.rate;
        table.out << "  " << Pad(Clock(static_cast<double>(first)), 12) << Pad(Clock(end, std::floor(end) == end ? 0 : 1), 12)
                  << Pad(Number(report.fullScaleKHz * peak, 2) + " kHz", 14)
                  << Pad(Number(report.fullScaleKHz * percentile, 2) + " kHz", 14)
                  << Pad(Dbr(MpxPower::Dbr(energy / static_cast<double>(samples), report.fullScaleKHz)), 14);
        const std::vector<double>& windows = report.power.windowDbr;
        // Windows are indexed by their first second, so the one ending with this row starts
        // windowSeconds before last. The first test keeps the unsigned subtraction from wrapping,
        // the second keeps the index inside the list.
        if (last >= MpxPower::windowSeconds && last - MpxPower::windowSeconds < windows.size()) {
            const double window = windows[last - MpxPower::windowSeconds];
            // The margin is half of the last printed digit, so a window that reads 0.00 dBr after
            // rounding is not marked as over.
            table.out << (window < MpxPower::limitDbr + 0.005 ? Dbr(window) : Pad(Dbr(window), 12) + "over the limit");
        } else {
            table.out << "-";
        }
        table.out << '\n';
    }
}

}

std::size_t RowSeconds(std::size_t seconds)
{
    for (std::size_t length : rowLengths) {
        // The division rounds up, so a started row counts as one. For 95 s, rows of 1 s would make
        // 95 and rows of 5 s make 19, so 5 is returned.
        if ((seconds + length - 1) / length <= mostRows)
            return length;
    }
    // Past 30 hours the row grows by whole hours, rounded up: 40 hours give 2, so rows of 7200 s
    // and 20 of them.
    const std::size_t hours = (seconds + mostRows * 3600 - 1) / (mostRows * 3600);
    return hours * 3600;
}

// Passes one Table through the sections, so the order of the calls is the order on the page.
// Recording comes first because it has no title and serves as the head of the report.
std::string Render(const MpxReport& report)
{
    Table table(report);
    Recording(table, report);
    Pilot(table, report);
    Deviation(table, report);
    Power(table, report);
    Stereo(table, report);
    Rds(table, report);
    Occupancy(table, report);
    OverTime(table, report);
    return table.Text();
}

}
