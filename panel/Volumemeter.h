// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// Bar-graph level meter: one level between 0 and 1 as a rounded bar in a
// rounded trough. It draws in a fixed logical frame (50 x 310 units upright,
// 310 x 50 lying) stretched over the whole widget, so it fits any size
// without keeping its aspect ratio. Above 80 % of full scale the bar's hue
// can slide from the bar colour towards red.
class Volumemeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal volume READ volume WRITE setVolume)
    Q_PROPERTY(Direction direction READ direction WRITE setDirection)
    Q_PROPERTY(bool usewarningcolor READ usewarningcolor WRITE setUsewarningcolor)
    Q_PROPERTY(QColor barcolor READ barcolor WRITE setBarcolor)

public:
    enum Direction { Vertical = 0, Horizontal = 1 };
    Q_ENUM(Direction)

    explicit Volumemeter(QWidget* parent = nullptr);
    ~Volumemeter() override;

    qreal volume() const { return m_volume; }
    Direction direction() const { return m_direction; }
    bool usewarningcolor() const { return m_usewarningcolor; }
    QColor barcolor() const { return m_barcolor; }

    // Stores the level and repaints only when its whole-percent value
    // changes, or when a zero clears a bar, so a steady level costs no
    // painting at all.
    void setVolume(qreal volume);
    void setDirection(Direction direction);
    void setUsewarningcolor(bool on);
    void setBarcolor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBackground();
    void paintBar();
    void beginLogicalFrame(QPainter& painter) const;
    void drawRoundedRect(QPainter& painter, const QRectF& rect) const;

    Direction m_direction = Horizontal;
    qreal m_volume = 0.0;
    bool m_usewarningcolor = true;
    QColor m_barcolor = Qt::green;
};
