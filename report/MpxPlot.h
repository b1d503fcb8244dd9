// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>

#include <string>

#include "measure/MpxReport.h"

class QPainter;

// The analyzer's picture, 1200 × 1010: above, the averaged spectrum of the
// composite from 0 to 100 kHz in dB against full deviation, read like a
// peak meter (a sine of amplitude A shows at 20·log10 A), with the
// occupancy bands shaded and labelled and the pilot, 38 kHz and 57 kHz
// marked; below, the deviation second by second, its peak and its 99.9th
// percentile; at the bottom, the MPX power over time: each 60 s window at
// its end against the 0 dBr limit, and each second's own power beside it
// (where a limiter turned the programme down, the seconds show it). Drawn with Qt's painter, which needs a QGuiApplication (the
// offscreen platform will do).
class MpxPlot {
public:
    static constexpr int width = 1200;
    static constexpr int height = 1010;
    static constexpr double topFrequency = 100000.0;
    static constexpr double topDecibels = 0.0;
    static constexpr double bottomDecibels = -120.0;

    explicit MpxPlot(const MpxReport& report) : report(report) {}

    void Draw(QPainter& painter) const;
    // Writes a PNG or an SVG picture, by path's extension; path is replaced
    // only once the picture is complete. Throws std::runtime_error.
    void Save(const std::string& path) const;

    static QRectF SpectrumArea();
    static QRectF DeviationArea();
    static QRectF PowerArea();
    // Where the spectrum panel draws a level at a frequency.
    static QPointF SpectrumPoint(double frequency, double decibels);

private:
    void DrawTitle(QPainter& painter) const;
    void DrawSpectrum(QPainter& painter) const;
    void DrawDeviation(QPainter& painter) const;
    void DrawPower(QPainter& painter) const;

    const MpxReport& report;
};
