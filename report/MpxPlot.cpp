// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/MpxPlot.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "StreamFormat.h"
#include "measure/MpxBands.h"
#include "report/NumberText.h"

namespace {

using number_text::Clock;
using number_text::Number;
using number_text::Signed;

// The title and all three panels share these edges, so the two time axes line up. The panels are
// 1080 units wide, and the space left of 90 holds the tick labels and the rotated axis titles.
constexpr double left = 90.0;
constexpr double right = 1170.0;

const QColor ink(30, 30, 30);
const QColor grid(215, 215, 215);
const QColor beyondRate(205, 205, 205);
const QColor trace(20, 70, 160);
const QColor marker(200, 40, 40);
const QColor peakFill(245, 170, 120);
const QColor percentileLine(150, 40, 20);
const QColor secondLine(150, 150, 150);
// Indexed like mpx::occupancyBands, so there must be at least as many colours as bands.
const QColor bandColours[] = {QColor(225, 238, 250), QColor(252, 244, 220), QColor(228, 245, 228),
                              QColor(245, 228, 245), QColor(238, 238, 238)};

QFont Font(int pixels, bool bold = false)
{
    QFont font("DejaVu Sans");
    // Pixels rather than points, so that the text keeps its proportion to the fixed coordinates
    // whatever resolution the paint device reports.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A round step for about `count` ticks over span.
double TickStep(double span, int count)
{
    // The span must be positive, as its logarithm is taken next. The callers see to it with a
    // floor under the duration and with axes that start from a minimum height.
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the first of 1, 2, 5 or 10 times the power of ten that is not below the raw step, so
    // there are at most `count` intervals: 78.75 over 4 gives 19.7 and a step of 20, while 82.5
    // gives 20.6 and a step of 50.
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * magnitude >= raw)
            return step * magnitude;
    }
    // Reached only if rounding in the logarithm or the power leaves even ten times the magnitude
    // below the raw step.
    return 10.0 * magnitude;
}

// Ticks on whole minutes and hours for a long recording.
double TimeStep(double duration)
{
    if (duration < 120.0)
        return TickStep(duration, 8);
    // The first step that needs no more than eight intervals: 600 s would take 20 of 30 s or 10 of
    // 60 s, so it gets 5 of 120 s.
    for (double step : {30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0}) {
        if (duration / step <= 8.0)
            return step;
    }
    // Past eight hours the step is a whole number of hours: ten hours give ceil(1.25) = 2, a tick
    // every two hours.
    return 3600.0 * std::ceil(duration / 3600.0 / 8.0);
}

// The time axis under a panel of duration seconds: its ticks, and what they count.
void TimeAxis(QPainter& painter, const QRectF& area, double duration)
{
    const double timeStep = TimeStep(duration);
    // Divides by the duration, so callers pass one above zero.
    const auto x = [&](double t) { return area.left() + area.width() * t / duration; };
    painter.setPen(ink);
    painter.setFont(Font(13));
    // The small margin keeps the last tick when repeated addition of a fractional step ends a hair
    // above the duration. Labels change to clock time at 120 s, the same limit at which TimeStep
    // changes its steps.
    for (double t = 0.0; t <= duration + 1e-9; t += timeStep)
        painter.drawText(QRectF(x(t) - 40, area.bottom() + 4, 80, 18), Qt::AlignHCenter | Qt::AlignTop,
                         Text(duration >= 120.0 ? Clock(t) : Number(t, timeStep < 1.0 ? 1 : 0)));
    painter.drawText(QRectF(area.left(), area.bottom() + 22, area.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                     duration >= 120.0 ? "time (h:mm:ss)" : "time (s)");
}

void Frame(QPainter& painter, const QRectF& area)
{
    painter.setPen(QPen(ink, 1.0));
    // drawRect also fills with the current brush; without this a leftover brush would cover the
    // finished panel, since the frame is drawn last.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
}

}

QRectF MpxPlot::SpectrumArea()
{
    // The panels cover 95 to 480, 590 to 740 and 850 to 960 from top to bottom. A time or
    // frequency axis needs 42 units below its panel and a heading 58 above, so moving or growing
    // one panel means checking the gaps to its neighbours.
    return {left, 95.0, right - left, 385.0};
}

QRectF MpxPlot::DeviationArea()
{
    return {left, 590.0, right - left, 150.0};
}

QRectF MpxPlot::PowerArea()
{
    return {left, 850.0, right - left, 110.0};
}

QPointF MpxPlot::SpectrumPoint(double frequency, double decibels)
{
    const QRectF area = SpectrumArea();
    // 0 at the top of the scale and 1 at the bottom. Levels outside the scale are held at its
    // edge, but the frequency is not limited, so callers have to keep it within the plot or clip.
    const double y = (topDecibels - std::clamp(decibels, bottomDecibels, topDecibels)) / (topDecibels - bottomDecibels);
    return {area.left() + area.width() * frequency / topFrequency, area.top() + area.height() * y};
}

void MpxPlot::Draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Must come first: the image handed over by Save starts with undefined pixels, and the panels
    // paint only parts of the area.
    painter.fillRect(QRectF(0, 0, width, height), Qt::white);
    DrawTitle(painter);
    DrawSpectrum(painter);
    DrawDeviation(painter);
    DrawPower(painter);
}

void MpxPlot::DrawTitle(QPainter& painter) const
{
    painter.setPen(ink);
    painter.setFont(Font(20, true));
    painter.drawText(QRectF(left, 12, right - left, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     Text(report.source.file));
    std::string summary = (report.seconds >= 120.0 ? Clock(report.seconds) : Number(report.seconds, 1) + " s") + " at " + std::to_string(static_cast<long long>(report.rate)) +
                          " samples/s, channel " + std::to_string(report.source.channel) + "   ·   ";
    // A pilot reported as present but without a measured frequency is titled "no pilot", as there
    // is no number to print.
    if (report.pilot.present && !std::isnan(report.pilot.frequency))
        summary += "pilot " + Number(report.pilot.frequency, 2) + " Hz, " + Number(100.0 * report.pilot.amplitude, 2) + " %";
    else
        summary += "no pilot";
    // The highest window is preferred; without a complete one the figure for the whole file stands
    // in and is marked as such.
    summary += "   ·   peak " + Number(report.fullScaleKHz * report.deviation.peak, 1) + " kHz   ·   MPX power " +
               Signed(report.power.complete ? report.power.maximumDbr : report.power.wholeFileDbr, 2) + " dBr" +
               (report.power.complete ? "" : " (whole file)");
    painter.setFont(Font(15));
    painter.drawText(QRectF(left, 42, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter, Text(summary));
}

void MpxPlot::DrawSpectrum(QPainter& painter) const
{
    const QRectF area = SpectrumArea();

    // Bands, each with its share of the power.
    for (std::size_t b = 0; b < std::size(mpx::occupancyBands); ++b) {
        const mpx::Band& band = mpx::occupancyBands[b];
        const double x0 = SpectrumPoint(band.low, 0).x();
        // A band may reach past the right edge of the plot, so its upper end is cut there.
        const double x1 = SpectrumPoint(std::min(band.high, topFrequency), 0).x();
        const QRectF shade(x0, area.top(), x1 - x0, area.height());
        painter.fillRect(shade, bandColours[b]);
        // The dash stays when the report has no entry for the band or its share is zero, which has
        // no finite level in dB.
        std::string share = "—";
        if (b < report.occupancy.size() && report.occupancy[b].share > 0.0)
            share = Number(10.0 * std::log10(report.occupancy[b].share), 1) + " dB";
        painter.setPen(ink);
        painter.setFont(Font(13, true));
        painter.drawText(shade.adjusted(2, 4, -2, 0), Qt::AlignHCenter | Qt::AlignTop, Text(band.label));
        painter.setFont(Font(12));
        painter.drawText(shade.adjusted(2, 21, -2, 0), Qt::AlignHCenter | Qt::AlignTop, Text(share));
    }

    // Beyond half the rate the recording holds nothing.
    const double nyquist = report.rate / 2.0;
    // Painted over the band colours but before the grid, so the grid lines still run across the
    // grey part.
    if (nyquist < topFrequency) {
        const double x = SpectrumPoint(nyquist, 0).x();
        painter.fillRect(QRectF(x, area.top(), area.right() - x, area.height()), beyondRate);
    }

    // Grid and axes.
    painter.setFont(Font(13));
    for (double f = 0.0; f <= topFrequency; f += 10000.0) {
        const double x = SpectrumPoint(f, 0).x();
        painter.setPen(QPen(grid, 1.0));
        // Starts 40 units below the top to leave the two text lines of the bands clear; the pilot
        // marks do the same.
        painter.drawLine(QPointF(x, area.top() + 40), QPointF(x, area.bottom()));
        painter.setPen(ink);
        painter.drawText(QRectF(x - 30, area.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(f / 1000.0));
    }
    for (double db = topDecibels; db >= bottomDecibels; db -= 20.0) {
        const double y = SpectrumPoint(0, db).y();
        // At the highest level the frame serves as the line, so only the label is drawn.
        if (db < topDecibels) {
            painter.setPen(QPen(grid, 1.0));
            painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
        painter.setPen(ink);
        painter.drawText(QRectF(area.left() - 56, y - 9, 50, 18), Qt::AlignRight | Qt::AlignVCenter,
                         Text(Number(db, 0)));
    }
    painter.drawText(QRectF(area.left(), area.bottom() + 22, area.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                     "frequency (kHz)");
    // The origin moves to the middle of the left margin and the axes turn, so the text runs
    // upwards and its rectangle is as wide as the panel is high. The restore is needed, or
    // everything after it would be drawn rotated.
    painter.save();
    painter.translate(area.left() - 68, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -10, area.height(), 20), Qt::AlignCenter,
                     Text("level (dB of ±" + Number(report.fullScaleKHz, 0) + " kHz, sine peak)"));
    painter.restore();

    // The trace: the loudest bin in each pixel column, so that a line
    // keeps its height whatever the width of a bin.
    const double binWidth = report.binWidth;
    QPainterPath path;
    bool started = false;
    const double columns = area.width();
    for (int column = 0; column < static_cast<int>(columns); ++column) {
        const double f0 = topFrequency * column / columns, f1 = topFrequency * (column + 1) / columns;
        // Ends the trace at half the sample rate, and draws none without a bin width, by which the
        // next lines divide.
        if (f0 >= nyquist || binWidth <= 0.0)
            break;
        // The column takes the bins from f0 up to but not including f1, so neighbours share none:
        // with bins of 10 Hz, a column from 100 to 190 Hz takes bins 10 to 18.
        auto first = static_cast<std::size_t>(std::ceil(f0 / binWidth));
        auto last = static_cast<std::size_t>(std::ceil(f1 / binWidth));
        // A column narrower than a bin may hold none and then takes the next one: with bins of 500
        // Hz, 510 to 520 Hz gives 2 and 2, and last becomes 3, so bin 2 is used. The limit to the
        // spectrum's size keeps the search inside the vector.
        last = std::min(std::max(last, first + 1), report.spectrum.size());
        if (first >= last)
            break;
        // The range is never empty here. A sine at full scale has A = 1 and a peak bin of 1/3, so
        // the factor 3 below brings it to 0 dB.
        const double loudest = *std::max_element(report.spectrum.begin() + static_cast<std::ptrdiff_t>(first),
                                                 report.spectrum.begin() + static_cast<std::ptrdiff_t>(last));
        // Hann window: the peak bin of a sine of amplitude A holds A²/3.
        const double db = loudest > 0.0 ? 10.0 * std::log10(3.0 * loudest) : bottomDecibels;
        // Half a unit sets the point in the middle of its column.
        const QPointF point(area.left() + column + 0.5, SpectrumPoint(0, db).y());
        if (started) {
            path.lineTo(point);
        } else {
            path.moveTo(point);
            started = true;
        }
    }
    painter.save();
    painter.setClipRect(area);
    painter.setPen(QPen(trace, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();

    // The pilot where it was found, and its second and third harmonics.
    const double pilot = report.pilot.present && !std::isnan(report.pilot.frequency) ? report.pilot.frequency : stream::pilotFrequency;
    // The harmonics follow the measured pilot while the labels keep their nominal names: a pilot
    // at 19001 Hz puts the other marks at 38002 and 57003 Hz.
    const struct {
        double frequency;
        const char* name;
    } marks[] = {{pilot, "19 kHz pilot"}, {2.0 * pilot, "38 kHz"}, {3.0 * pilot, "57 kHz"}};
    painter.setFont(Font(12));
    for (const auto& mark : marks) {
        const double x = SpectrumPoint(mark.frequency, 0).x();
        painter.setPen(QPen(marker, 1.0, Qt::DashLine));
        painter.drawLine(QPointF(x, area.top() + 40), QPointF(x, area.bottom()));
        painter.setPen(marker);
        painter.drawText(QRectF(x + 3, area.top() + 40, 100, 16), Qt::AlignLeft | Qt::AlignVCenter, mark.name);
    }
    Frame(painter, area);
}

void MpxPlot::DrawDeviation(QPainter& painter) const
{
    const QRectF area = DeviationArea();
    const std::vector<DeviationMeter::Second>& seconds = report.deviation.seconds;
    const double fullScale = report.fullScaleKHz;
    // Leaves at least 5 % above the full-scale line and 10 % above the highest peak: with 75 kHz,
    // a peak of 0.9 gives 78.75 and a peak of 1.2 gives 99.
    const double top = std::max(1.05 * fullScale, 1.1 * fullScale * report.deviation.peak);
    const double step = TickStep(top, 4);
    // An empty recording would otherwise make the time scale divide by zero.
    const double duration = std::max(report.seconds, 1e-9);
    const auto y = [&](double khz) { return area.bottom() - area.height() * std::min(khz, top) / top; };
    const auto x = [&](double t) { return area.left() + area.width() * t / duration; };

    painter.setPen(ink);
    painter.setFont(Font(16, true));
    painter.drawText(QRectF(area.left(), area.top() - 58, area.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                     "Deviation over time");
    painter.setFont(Font(13));
    for (double khz = 0.0; khz <= top; khz += step) {
        painter.setPen(QPen(grid, 1.0));
        painter.drawLine(QPointF(area.left(), y(khz)), QPointF(area.right(), y(khz)));
        painter.setPen(ink);
        painter.drawText(QRectF(area.left() - 56, y(khz) - 9, 50, 18), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(khz));
    }
    TimeAxis(painter, area, duration);
    painter.save();
    painter.translate(area.left() - 68, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -10, area.height(), 20), Qt::AlignCenter, "deviation (kHz)");
    painter.restore();

    // Per second: the peak as a bar, the 99.9th percentile as a line; with
    // more seconds than pixels, the highest of those a pixel covers.
    const int columns = static_cast<int>(area.width());
    // Rounded up so that the groups never outnumber the columns: 1080 seconds give 1 per group,
    // 3600 seconds give 4.
    const std::size_t perColumn = std::max<std::size_t>(1, (seconds.size() + columns - 1) / columns);
    QPainterPath peaks, percentiles;
    // The peaks form a closed area that starts on the baseline; the percentiles form an open line,
    // so their path starts only at the first group.
    peaks.moveTo(x(0.0), area.bottom());
    painter.save();
    painter.setClipRect(area);
    for (std::size_t first = 0; first < seconds.size(); first += perColumn) {
        const std::size_t last = std::min(first + perColumn, seconds.size());
        double peak = 0.0, percentile = 0.0;
        for (std::size_t s = first; s < last; ++s) {
            peak = std::max(peak, seconds[s].peak);
            percentile = std::max(percentile, seconds[s].percentile);
        }
        const double t0 = static_cast<double>(first);
        // The last entry may cover only part of a second: in a recording of 10.4 s, entry 10 runs
        // from 10 to 10.4.
        const double t1 = std::min(static_cast<double>(last), duration);
        // Two points at the same height make the flat top of a step; the line from the previous
        // group's end to this start is its vertical edge.
        peaks.lineTo(x(t0), y(fullScale * peak));
        peaks.lineTo(x(t1), y(fullScale * peak));
        const QPointF from(x(t0), y(fullScale * percentile)), to(x(t1), y(fullScale * percentile));
        if (first == 0)
            percentiles.moveTo(from);
        else
            percentiles.lineTo(from);
        percentiles.lineTo(to);
    }
    // Drops to the baseline where the last step ends, so that closing the path runs along the
    // baseline and not across the bars.
    peaks.lineTo(x(std::min(static_cast<double>(seconds.size()), duration)), area.bottom());
    peaks.closeSubpath();
    // The filled peaks go first, then the percentile line, then the full-scale line, so that
    // neither line is hidden by the fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(peakFill);
    painter.drawPath(peaks);
    painter.setPen(QPen(percentileLine, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(percentiles);
    painter.setPen(QPen(marker, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), y(fullScale)), QPointF(area.right(), y(fullScale)));
    painter.restore();

    // Legend and the two figures.
    const double legendY = area.top() - 30;
    painter.fillRect(QRectF(area.left(), legendY + 3, 18, 12), peakFill);
    painter.setPen(ink);
    painter.setFont(Font(13));
    painter.drawText(QRectF(area.left() + 24, legendY, 330, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     Text("peak per second: highest " + Number(fullScale * report.deviation.peak, 2) + " kHz at " +
                          Clock(report.deviation.peakTime, 1)));
    painter.setPen(QPen(percentileLine, 2.0));
    painter.drawLine(QPointF(area.left() + 380, legendY + 9), QPointF(area.left() + 398, legendY + 9));
    painter.setPen(ink);
    painter.drawText(QRectF(area.left() + 404, legendY, 400, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     Text("99.9th percentile per second: highest " +
                          Number(fullScale * report.deviation.worstPercentile, 2) + " kHz"));
    painter.setPen(QPen(marker, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(area.left() + 830, legendY + 9), QPointF(area.left() + 848, legendY + 9));
    painter.setPen(ink);
    painter.drawText(QRectF(area.left() + 854, legendY, 230, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     Text("full scale ±" + Number(fullScale, 0) + " kHz"));
    Frame(painter, area);
}

void MpxPlot::DrawPower(QPainter& painter) const
{
    const QRectF area = PowerArea();
    const std::vector<DeviationMeter::Second>& seconds = report.deviation.seconds;
    const MpxPower& power = report.power;
    const double duration = std::max(report.seconds, 1e-9);
    std::vector<double> secondDbr;
    for (const DeviationMeter::Second& second : seconds)
        secondDbr.push_back(MpxPower::Dbr(second.meanSquare, report.fullScaleKHz));
    // The axis starts as 6 dB below to 3 dB above the limit and only grows. Windows can raise its
    // top without bound, while single seconds stretch it no further than 30 dB below and 15 dB
    // above the limit.
    double lowest = MpxPower::limitDbr - 6.0, highest = MpxPower::limitDbr + 3.0;
    for (const double dbr : power.windowDbr)
        highest = std::max(highest, std::ceil(dbr + 1.0));
    for (const double dbr : secondDbr) {
        // A second of minus infinity would pull the axis down to its lowest bound at once. It is
        // left out of the scale, and y then draws it on the bottom edge.
        if (!std::isfinite(dbr))
            continue;
        lowest = std::min(lowest, std::max(std::floor(dbr - 1.0), MpxPower::limitDbr - 30.0));
        highest = std::max(highest, std::min(std::ceil(dbr + 1.0), MpxPower::limitDbr + 15.0));
    }
    const auto y = [&](double dbr) {
        return area.bottom() - area.height() * (std::clamp(dbr, lowest, highest) - lowest) / (highest - lowest);
    };
    // Seconds are drawn to s + 1, which can pass the end of the recording: at 70.4 s the last
    // step, from 70 to 71, stops at 70.4.
    const auto x = [&](double t) { return area.left() + area.width() * std::min(t, duration) / duration; };

    painter.setPen(ink);
    painter.setFont(Font(16, true));
    painter.drawText(QRectF(area.left(), area.top() - 58, area.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                     "MPX power over time");
    painter.setFont(Font(13));
    const double step = TickStep(highest - lowest, 4);
    // Starts at the first multiple of the step inside the axis, so labels fall on round values:
    // from -6 to 3 the step is 5 and the ticks are -5 and 0.
    for (double dbr = std::ceil(lowest / step) * step; dbr <= highest; dbr += step) {
        painter.setPen(QPen(grid, 1.0));
        painter.drawLine(QPointF(area.left(), y(dbr)), QPointF(area.right(), y(dbr)));
        painter.setPen(ink);
        painter.drawText(QRectF(area.left() - 56, y(dbr) - 9, 50, 18), Qt::AlignRight | Qt::AlignVCenter,
                         Text(Signed(dbr, 0)));
    }
    TimeAxis(painter, area, duration);
    painter.save();
    painter.translate(area.left() - 68, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -10, area.height(), 20), Qt::AlignCenter, "power (dBr)");
    painter.restore();

    painter.save();
    painter.setClipRect(area);
    QPainterPath perSecond, windows;
    // One step per second with no grouping into columns, unlike the deviation panel.
    for (std::size_t s = 0; s < secondDbr.size(); ++s) {
        const QPointF from(x(static_cast<double>(s)), y(secondDbr[s]));
        const QPointF to(x(static_cast<double>(s + 1)), y(secondDbr[s]));
        if (s == 0)
            perSecond.moveTo(from);
        else
            perSecond.lineTo(from);
        perSecond.lineTo(to);
    }
    for (std::size_t i = 0; i < power.windowDbr.size(); ++i) {
        // Window i starts at second i and is drawn where it ends, so the curve begins at
        // windowSeconds and not at 0.
        const QPointF at(x(static_cast<double>(i + MpxPower::windowSeconds)), y(power.windowDbr[i]));
        if (i == 0)
            windows.moveTo(at);
        else
            windows.lineTo(at);
    }
    painter.setBrush(Qt::NoBrush);
    // The thin line of the seconds goes below the window curve, and the limit is drawn over both.
    painter.setPen(QPen(secondLine, 1.0));
    painter.drawPath(perSecond);
    painter.setPen(QPen(trace, 2.0));
    painter.drawPath(windows);
    painter.setPen(QPen(marker, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), y(MpxPower::limitDbr)), QPointF(area.right(), y(MpxPower::limitDbr)));
    painter.restore();

    const double legendY = area.top() - 30;
    painter.setPen(QPen(trace, 2.0));
    painter.drawLine(QPointF(area.left(), legendY + 9), QPointF(area.left() + 18, legendY + 9));
    painter.setPen(ink);
    // The legend names the start of the loudest window while the curve shows it at the end: a
    // maximum "from" 0:30 peaks at 1:30 on the axis.
    painter.drawText(QRectF(area.left() + 24, legendY, 420, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     Text(power.complete ? "60 s window, at its end: highest " + Signed(power.maximumDbr, 2) + " dBr from " +
                                               Clock(static_cast<double>(power.maximumStart))
                                         : std::string("shorter than 60 s: no window")));
    painter.setPen(QPen(secondLine, 1.0));
    painter.drawLine(QPointF(area.left() + 470, legendY + 9), QPointF(area.left() + 488, legendY + 9));
    painter.setPen(ink);
    painter.drawText(QRectF(area.left() + 494, legendY, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, "each second");
    painter.setPen(QPen(marker, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(area.left() + 640, legendY + 9), QPointF(area.left() + 658, legendY + 9));
    painter.setPen(ink);
    painter.drawText(QRectF(area.left() + 664, legendY, 300, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     Text("limit " + Signed(MpxPower::limitDbr, 0) + " dBr"));
    Frame(painter, area);
}

// Writes the plot to a QSaveFile, which works on a temporary file and replaces the target only in
// commit. An exception before that leaves an existing file at the path as it was.
void MpxPlot::Save(const std::string& path) const
{
    const QString name = QString::fromStdString(path);
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
    // The ending alone picks the format, and its case counts: any other name, ".SVG" included,
    // gets a PNG.
    if (name.endsWith(".svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(QSize(width, height));
        // A view box equal to the size makes one drawing unit one pixel, so Draw uses the same
        // coordinates for both formats.
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle("MPX analysis");
        QPainter painter(&svg);
        Draw(painter);
        // The generator writes its document to the file when painting ends, so this has to come
        // before the commit.
        painter.end();
    } else {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        Draw(painter);
        // Painting has to end before the image is encoded.
        painter.end();
        if (!image.save(&file, "PNG"))
            throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
    }
    // Also reports write errors from before, which matters for SVG, as that branch has no check of
    // its own.
    if (!file.commit())
        throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
}
