#include <dlfcn.h>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include "MainWindow.h"
#include "MessageBoxCatcher.h"
#include "OffscreenTestMain.h"
#include "StandardErrorCapture.h"
#include "Volumemeter.h"

// The panel with the real encoder library beside it, on the JACK server the
// tests run: with silent input the multiplex output carries only the pilot,
// whose weight in the composite signal is 0.09.
class LivePanelTest : public QObject {
    Q_OBJECT

private slots:
    void modulatesThePilotAndStopsCleanly();
};

void LivePanelTest::modulatesThePilotAndStopsCleanly()
{
    // The JACK client library keeps a few allocations for the whole process.
    // Held here, it stays mapped after the panel unloads the encoder library
    // that brought it in, so the leak checker still sees them referenced.
    QVERIFY2(dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL), dlerror());

    MessageBoxCatcher catcher;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(catcher.boxes().empty());

    auto* devices = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    QVERIFY(devices->count() >= 1);
    QVERIFY(devices->itemText(0) != QStringLiteral("None"));

    auto meterFor = [&](const char* name) {
        return window->findChild<Volumemeter*>(QString::fromLatin1(name));
    };
    auto* timer = window->findChild<QTimer*>();

    window->findChild<QCheckBox*>(QStringLiteral("checkBox_2"))->click(); // stereo: pilot on
    auto* modulate = window->findChild<QCheckBox*>(QStringLiteral("checkBox"));
    modulate->click();
    QVERIFY2(catcher.boxes().empty(),
             catcher.boxes().empty() ? "" : qPrintable(catcher.boxes().front().text));
    QVERIFY(timer->isActive());

    QTRY_VERIFY_WITH_TIMEOUT(meterFor("outvolumemeter")->volume() >= 0.08, 10000);
    QTest::qWait(300);
    const double pilot = meterFor("outvolumemeter")->volume();
    QVERIFY2(pilot >= 0.08 && pilot <= 0.10, qPrintable(QString::number(pilot)));
    QCOMPARE(meterFor("lvolumemeter")->volume(), 0.0);
    QCOMPARE(meterFor("rvolumemeter")->volume(), 0.0);

    modulate->click();
    QVERIFY(!timer->isActive());
    QCOMPARE(meterFor("outvolumemeter")->volume(), 0.0);
    QVERIFY(catcher.boxes().empty());

    StandardErrorCapture capture;
    window->close();
    window.reset();
    QCOMPARE(capture.finish(), std::string("library unloaded\n"));
}

TARNEX_OFFSCREEN_TEST_MAIN(LivePanelTest)
#include "LivePanelTest.moc"
