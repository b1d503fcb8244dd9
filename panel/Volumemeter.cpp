// SPDX-License-Identifier: GPL-3.0-or-later
#include "Volumemeter.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

const QColor troughColor(134, 153, 171, 255);

QPen outlinePen(const QColor& color)
{
    return QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

Volumemeter::Volumemeter(QWidget* parent)
    : QWidget(parent)
{
}

Volumemeter::~Volumemeter() = default;

void Volumemeter::setVolume(qreal volume)
{
    // Whole percents compared as truncated doubles: the same steps as an
    // integer cast, without its undefined behaviour for NaN or huge levels.
    // A zero always clears the bar: a level under one percent would
    // otherwise keep its short bar once the signal, or the stream, is gone.
    const bool cleared = volume == 0 && m_volume != 0;
    if (cleared || std::trunc(volume * 100) != std::trunc(m_volume * 100)) {
        m_volume = volume;
        update();
    }
}

void Volumemeter::setDirection(Direction direction)
{
    m_direction = direction;
    update();
}

void Volumemeter::setUsewarningcolor(bool on)
{
    m_usewarningcolor = on;
    update();
}

void Volumemeter::setBarcolor(const QColor& color)
{
    m_barcolor = color;
    update();
}

void Volumemeter::paintEvent(QPaintEvent*)
{
    paintBackground();
    paintBar();
}

void Volumemeter::beginLogicalFrame(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_direction == Vertical)
        painter.setWindow(0, 0, 50, 310);
    else
        painter.setWindow(0, 0, 310, 50);
}

// Corners are quarter ellipses whose axes are fixed fractions of the
// rectangle's width and height: 30 % by 5 % upright, 5 % by 30 % lying.
void Volumemeter::drawRoundedRect(QPainter& painter, const QRectF& rect) const
{
    if (m_direction == Vertical)
        painter.drawRoundedRect(rect, 30, 5, Qt::RelativeSize);
    else
        painter.drawRoundedRect(rect, 5, 30, Qt::RelativeSize);
}

void Volumemeter::paintBackground()
{
    const bool vertical = m_direction == Vertical;
    const qreal w = vertical ? 40 : 300;
    const qreal h = vertical ? 300 : 40;

    QPainter painter(this);
    beginLogicalFrame(painter);

    painter.setBrush(troughColor);
    painter.setPen(outlinePen(troughColor));
    drawRoundedRect(painter, QRectF(5, 5, w, h));

    painter.setPen(outlinePen(troughColor.lighter(110)));
    drawRoundedRect(painter, QRectF(4, 4, w + 2, h + 2));

    // A short light band along the top edge, the rest of the trough evenly lit.
    painter.setPen(outlinePen(troughColor.lighter(120)));
    QLinearGradient shade(QPointF(0, 6), QPointF(0, 9));
    shade.setColorAt(0, troughColor.lighter(120));
    shade.setColorAt(1, troughColor.lighter(140));
    painter.setBrush(shade);
    drawRoundedRect(painter, QRectF(6, 6, w - 2, h));
}

void Volumemeter::paintBar()
{
    if (m_volume == 0)
        return;
    if (m_volume < 0)
        m_volume = 0;
    if (m_volume > 1)
        m_volume = 1;

    const bool vertical = m_direction == Vertical;
    QPainter painter(this);
    beginLogicalFrame(painter);

    const qreal length = 301 * m_volume;
    const qreal thickness = 40;

    QPainterPath clip;
    if (vertical)
        clip.addRoundedRect(QRectF(5, 5, 41, 301), 30, 5, Qt::RelativeSize);
    else
        clip.addRoundedRect(QRectF(5, 5, 300, 41), 6, 40, Qt::RelativeSize);
    painter.setClipPath(clip);

    QColor color = m_barcolor;
    if (m_usewarningcolor && m_volume > 0.8) {
        // Hue falls from just under 120 above 0.8 to 0 (red) at full scale.
        const int hue = static_cast<int>(600 - 600 * m_volume);
        color = QColor::fromHsv(hue, color.saturation(), color.value(), 255);
    }
    painter.setPen(outlinePen(color));

    QLinearGradient body = vertical ? QLinearGradient(QPointF(6, 0), QPointF(thickness + 6, 0))
                                    : QLinearGradient(QPointF(0, 6), QPointF(0, thickness + 6));
    body.setColorAt(0, vertical ? color.darker(120) : color.lighter(120));
    body.setColorAt(0.2, color);
    body.setColorAt(0.8, color);
    body.setColorAt(1, color.darker(120));
    painter.setBrush(body);

    // The upright bar rises from y = 305, the lying one grows from x = 6.
    // Normalised first: given a negative height, the painter would clamp the
    // corner height to half the bar and curve its whole length.
    if (vertical)
        drawRoundedRect(painter, QRectF(6, 305, thickness - 1, -length).normalized());
    else
        drawRoundedRect(painter, QRectF(6, 6, length, thickness - 1.25));
}
