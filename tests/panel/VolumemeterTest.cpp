// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <limits>

#include <QImage>
#include <QTest>

#include "OffscreenTestMain.h"
#include "Volumemeter.h"

namespace {

// Base of the expected background pixels: lighter(140) gives the flat body and lighter(110) the
// outline.
const QColor trough(134, 153, 171);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the meter still paints while it is being
        // counted.
        return false;
    }
};

// A meter whose logical frame maps one unit to one pixel.
void sizeOneToOne(Volumemeter& meter, Volumemeter::Direction direction)
{
    meter.setDirection(direction);
    if (direction == Volumemeter::Vertical)
        meter.resize(50, 310);
    else
        meter.resize(310, 50);
}

// Compares channel by channel, so a single channel beyond the tolerance is enough to fail. The
// default of 1 leaves room for rounding.
bool near(QColor actual, QColor expected, int tolerance = 1)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Sums the channel differences. The bar scan uses it to decide which of two colours a blended
// pixel is closer to, where an exact match would fail.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
         + std::abs(a.blue() - b.blue());
}

} // namespace

// Drives a real Volumemeter and judges it by its stored properties, its counted paints or the
// pixels of a grabbed image. Qt Test runs a slot once per row of the table filled by its _data
// partner, and each run builds a fresh meter, so no level carries over. The fixed pixel positions
// hold only for the sizes set by sizeOneToOne.
class VolumemeterTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyAndHorizontal();
    void writesRepaintAsDocumented_data();
    void writesRepaintAsDocumented();
    void clampsWhenPainted_data();
    void clampsWhenPainted();
    void emptyMeterDrawsOnlyItsTrough_data();
    void emptyMeterDrawsOnlyItsTrough();
    void barLengthFollowsLevel_data();
    void barLengthFollowsLevel();
    void barHueWarnsAboveEightyPercent_data();
    void barHueWarnsAboveEightyPercent();
    void levelBelowOnePercentKeepsItsBarUntilZero();
};

void VolumemeterTest::startsEmptyAndHorizontal()
{
    // The values are read by property name, so this also fails if a property is renamed or no
    // longer registered.
    Volumemeter meter;
    QCOMPARE(meter.property("volume").toDouble(), 0.0);
    QCOMPARE(meter.property("direction").value<Volumemeter::Direction>(), Volumemeter::Horizontal);
    QCOMPARE(meter.property("usewarningcolor").toBool(), true);
    QCOMPARE(meter.property("barcolor").value<QColor>(), QColor(0, 255, 0));
}

void VolumemeterTest::writesRepaintAsDocumented_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariantList>("setup");
    QTest::addColumn<QVariantList>("writes");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("repaints");

    const QVariant vertical = QVariant::fromValue(Volumemeter::Vertical);
    const QVariant horizontal = QVariant::fromValue(Volumemeter::Horizontal);
    // Both levels lie between 55 and 56 percent, so the second write is dropped: 0.555 stays
    // stored and only the first write repaints.
    QTest::newRow("same percent keeps the first level")
        << "volume" << QVariantList{} << QVariantList{0.555, 0.559} << QVariant(0.555) << 1;
    QTest::newRow("each new percent repaints")
        << "volume" << QVariantList{} << QVariantList{0.2, 0.3} << QVariant(0.3) << 2;
    // The setup leaves 0.004 stored. Zero is the same whole percent, yet it must be taken, or a
    // sliver of bar would stay on screen.
    QTest::newRow("zero clears a level under one percent")
        << "volume" << QVariantList{0.5, 0.004} << QVariantList{0.0} << QVariant(0.0) << 1;
    // Here 0.002 is also zero percent but not zero itself, so the write is dropped and 0.004
    // stays.
    QTest::newRow("level under one percent into another")
        << "volume" << QVariantList{0.5, 0.004} << QVariantList{0.002} << QVariant(0.004) << 0;
    // A new meter already holds 0.0, so 0.004 brings no new percent and is not stored.
    QTest::newRow("under one percent into zero")
        << "volume" << QVariantList{} << QVariantList{0.004} << QVariant(0.0) << 0;
    QTest::newRow("new direction") << "direction" << QVariantList{} << QVariantList{vertical}
                                   << vertical << 1;
    // Unlike the level, the other properties repaint even when the value written is the one
    // already held.
    QTest::newRow("direction already held")
        << "direction" << QVariantList{} << QVariantList{horizontal} << horizontal << 1;
    QTest::newRow("warning colour already on")
        << "usewarningcolor" << QVariantList{} << QVariantList{true} << QVariant(true) << 1;
    QTest::newRow("warning colour off")
        << "usewarningcolor" << QVariantList{} << QVariantList{false} << QVariant(false) << 1;
    QTest::newRow("bar colour") << "barcolor" << QVariantList{}
                                << QVariantList{QColor(Qt::blue)} << QVariant(QColor(Qt::blue)) << 1;
}

// Each write is followed by a pass of the event loop, so every repaint it
// requested is painted before the next write.
void VolumemeterTest::writesRepaintAsDocumented()
{
    QFETCH(QString, property);
    QFETCH(QVariantList, setup);
    QFETCH(QVariantList, writes);
    QFETCH(QVariant, stored);
    QFETCH(int, repaints);
    const QByteArray name = property.toLatin1();

    Volumemeter meter;
    meter.resize(50, 310);
    // A hidden widget gets no paint events, so the meter has to be on screen before anything is
    // counted.
    meter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter));
    for (const QVariant& value : setup)
        QVERIFY(meter.setProperty(name, value));
    // Lets the paints caused by showing and by the setup writes finish before the counter is
    // installed; otherwise they would be added to the count.
    QTest::qWait(30);

    PaintCounter counter;
    meter.installEventFilter(&counter);
    for (const QVariant& value : writes) {
        QVERIFY(meter.setProperty(name, value));
        QTest::qWait(30);
    }
    QCOMPARE(counter.paints, repaints);
    QCOMPARE(meter.property(name), stored);
}

void VolumemeterTest::clampsWhenPainted_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("afterPaint");

    QTest::newRow("above full scale") << 1.7 << 1.0;
    // A level whose percentage is far beyond what any integer type can hold must still end up as a
    // full bar.
    QTest::newRow("far above full scale") << 1e300 << 1.0;
    QTest::newRow("below zero") << -0.3 << 0.0;
    QTest::newRow("in range") << 0.5 << 0.5;
}

void VolumemeterTest::clampsWhenPainted()
{
    QFETCH(double, level);
    QFETCH(double, afterPaint);

    Volumemeter meter;
    sizeOneToOne(meter, Volumemeter::Vertical);
    meter.setVolume(level);
    // The setter keeps the level as given, so 1.7 still reads as 1.7 at this point.
    QCOMPARE(meter.volume(), level);
    // Grabbing renders the meter, and that paint writes the clamped level back. The two volume
    // checks therefore have to stay on either side of it.
    const QImage image = meter.grab().toImage();
    QCOMPARE(meter.volume(), afterPaint);

    // A full bar reaches the top of the trough and no further.
    if (afterPaint == 1.0) {
        // A full bar ends at y = 305 - 301 = 4, so y = 8 is inside it and y = 3 just beyond. The
        // wide tolerance of 60 in the second check rejects even a reddish pixel there.
        QVERIFY(near(image.pixelColor(26, 8), Qt::red));
        QVERIFY(!near(image.pixelColor(26, 3), Qt::red, 60));
    }
}

void VolumemeterTest::emptyMeterDrawsOnlyItsTrough_data()
{
    QTest::addColumn<Volumemeter::Direction>("direction");
    QTest::newRow("vertical") << Volumemeter::Vertical;
    QTest::newRow("horizontal") << Volumemeter::Horizontal;
}

void VolumemeterTest::emptyMeterDrawsOnlyItsTrough()
{
    QFETCH(Volumemeter::Direction, direction);

    Volumemeter meter;
    sizeOneToOne(meter, direction);
    const QImage image = meter.grab().toImage();

    // Below its light top band the trough is one flat colour along its axis.
    const QColor body = trough.lighter(140);
    // The range leaves out both ends, where the light band and the outline differ from the body
    // colour.
    for (int along = 12; along < 300; along += 4) {
        const QPoint p = direction == Volumemeter::Vertical ? QPoint(26, along) : QPoint(along, 26);
        QVERIFY2(near(image.pixelColor(p), body),
                 qPrintable(QStringLiteral("at %1,%2: %3").arg(p.x()).arg(p.y())
                                .arg(image.pixelColor(p).name())));
    }
    // The outermost outline uses the trough colour lightened by 10 %.
    const QPoint edge = direction == Volumemeter::Vertical ? QPoint(26, 4) : QPoint(4, 26);
    // A tolerance of 40 still tells outline from body: their green channels are about 168 and 214,
    // which is 46 apart.
    QVERIFY(near(image.pixelColor(edge), trough.lighter(110), 40));
}

void VolumemeterTest::barLengthFollowsLevel_data()
{
    QTest::addColumn<Volumemeter::Direction>("direction");
    QTest::addColumn<double>("level");

    QTest::newRow("vertical half") << Volumemeter::Vertical << 0.5;
    QTest::newRow("vertical quarter") << Volumemeter::Vertical << 0.25;
    QTest::newRow("horizontal half") << Volumemeter::Horizontal << 0.5;
    QTest::newRow("horizontal 70 percent") << Volumemeter::Horizontal << 0.7;
}

// The bar is 301 units long at full scale: upright it rises from y = 305,
// lying it grows from x = 6.
void VolumemeterTest::barLengthFollowsLevel()
{
    QFETCH(Volumemeter::Direction, direction);
    QFETCH(double, level);

    Volumemeter meter;
    sizeOneToOne(meter, direction);
    meter.setVolume(level);
    const QImage image = meter.grab().toImage();

    const bool vertical = direction == Volumemeter::Vertical;
    const QColor body = trough.lighter(140);
    const QColor bar(Qt::green);
    // Edge pixels may blend bar and trough, so each pixel counts as the colour it is nearer to.
    auto isBar = [&](int along) {
        const QColor c = vertical ? image.pixelColor(26, along) : image.pixelColor(along, 26);
        return distance(c, bar) < distance(c, body);
    };

    // For example, a vertical level of 0.25 ends at 305 - 75.25 = 229.75, and a horizontal one of
    // 0.7 at 6 + 210.7 = 216.7.
    const double expectedEnd = vertical ? 305 - 301 * level : 6 + 301 * level;
    int end = 0;
    if (vertical) {
        // Starts just inside the bar's base and walks towards its tip, stopping at the first pixel
        // that is not bar. The bounds keep the scan inside the image.
        end = 303;
        while (end > 0 && isBar(end - 1))
            --end;
    } else {
        end = 8;
        while (end < 309 && isBar(end))
            ++end;
    }
    // At half level upright the bar should end at 154.5, so ends from 153 to 156 pass.
    QVERIFY2(std::abs(end - expectedEnd) <= 1.5, qPrintable(QString::number(end)));

    // The bar's corners round off only a few units of its length: five units
    // short of its end it already has nearly its full thickness.
    auto isBarAcross = [&](int across) {
        // Five units back from the tip means a larger y when upright and a smaller x when lying.
        const int along = vertical ? end + 5 : end - 5;
        const QColor c = vertical ? image.pixelColor(across, along) : image.pixelColor(along, across);
        return distance(c, bar) < distance(c, body);
    };
    // Positions 8 and 42 are equally far from the two sides of the 50-unit thickness, so the bar
    // must reach out both ways.
    QVERIFY(isBarAcross(8));
    QVERIFY(isBarAcross(42));
}

void VolumemeterTest::barHueWarnsAboveEightyPercent_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QColor>("expected");

    const QColor green(Qt::green);
    // Exactly 0.8 is still plain green; the shift starts above it.
    QTest::newRow("0.8 warning on") << 0.8 << true << green;
    // The hue falls from 120 at 0.8 to 0 at 1.0. A level of 0.85 is a quarter of the way, giving
    // 90, and 0.95 is three quarters, giving 30.
    QTest::newRow("0.85 warning on") << 0.85 << true << QColor::fromHsv(90, 255, 255);
    QTest::newRow("0.95 warning on") << 0.95 << true << QColor::fromHsv(30, 255, 255);
    QTest::newRow("1.0 warning on") << 1.0 << true << QColor(Qt::red);
    QTest::newRow("0.8 warning off") << 0.8 << false << green;
    QTest::newRow("0.85 warning off") << 0.85 << false << green;
    QTest::newRow("0.95 warning off") << 0.95 << false << green;
    QTest::newRow("1.0 warning off") << 1.0 << false << green;
}

void VolumemeterTest::barHueWarnsAboveEightyPercent()
{
    QFETCH(double, level);
    QFETCH(bool, warning);
    QFETCH(QColor, expected);

    Volumemeter meter;
    sizeOneToOne(meter, Volumemeter::Vertical);
    meter.setUsewarningcolor(warning);
    meter.setVolume(level);
    // Even the lowest level here, 0.8, fills y = 64 to 305, so the pixel sampled at y = 280 is
    // inside the bar in every row.
    const QImage image = meter.grab().toImage();

    // The middle of the bar's thickness carries the plain bar colour.
    const QColor actual = image.pixelColor(26, 280);
    QVERIFY2(near(actual, expected), qPrintable(actual.name() + " != " + expected.name()));
}

// A decaying level keeps the short bar of its last percent until a zero
// clears it, as when the stream stops.
void VolumemeterTest::levelBelowOnePercentKeepsItsBarUntilZero()
{
    Volumemeter meter;
    sizeOneToOne(meter, Volumemeter::Vertical);
    meter.setVolume(0.5);
    // Zero percent differs from the 50 held, so this level is stored. The next one is also zero
    // percent without being zero, so it is dropped.
    meter.setVolume(0.004);
    meter.setVolume(1e-300);
    QCOMPARE(meter.volume(), 0.004);
    QImage image = meter.grab().toImage();
    // At 0.004 the bar is about 1.2 units long, so it colours the row at y = 304 while y = 295
    // shows plain trough.
    QVERIFY(!near(image.pixelColor(26, 304), trough.lighter(140), 8));
    QVERIFY(near(image.pixelColor(26, 295), trough.lighter(140)));

    meter.setVolume(0);
    QCOMPARE(meter.volume(), 0.0);
    // A meter that never had a level serves as the reference. Comparing whole images shows that
    // zero leaves no trace of the bar anywhere.
    Volumemeter empty;
    sizeOneToOne(empty, Volumemeter::Vertical);
    QCOMPARE(meter.grab().toImage(), empty.grab().toImage());
}

TARNEX_OFFSCREEN_TEST_MAIN(VolumemeterTest)
#include "VolumemeterTest.moc"
