// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>

#include <csignal>
#include <string>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include "JackServer.h"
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
    void initTestCase();
    void modulatesThePilotAndStopsCleanly();
    void findsAServerThatCameUpAfterIt();
    void reportsALostStreamAndModulatesOnceTheServerIsBack_data();
    void reportsALostStreamAndModulatesOnceTheServerIsBack();
};

namespace {

template <typename Widget>
Widget* child(QObject& window, const char* name)
{
    return window.findChild<Widget*>(QString::fromLatin1(name));
}

bool pilotShows(MainWindow& window)
{
    const double level = child<Volumemeter>(window, "outvolumemeter")->volume();
    return level >= 0.08 && level <= 0.10;
}

QStringList items(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

// The audio libraries the encoder library brings in (RtAudio, and through it
// JACK, ALSA and PulseAudio) keep allocations for the whole process; ALSA's
// configuration, read when no JACK server runs, is one. Held here, they
// stay mapped after the panel unloads the encoder library, so the leak
// checker still sees the allocations referenced.
void LivePanelTest::initTestCase()
{
    QVERIFY2(dlopen("librtaudio.so.6", RTLD_NOW | RTLD_LOCAL), dlerror());
}

void LivePanelTest::modulatesThePilotAndStopsCleanly()
{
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

// The panel starts while no server runs; the operator then starts JACK and
// checks "modulate".
void LivePanelTest::findsAServerThatCameUpAfterIt()
{
    JackServer server;
    MessageBoxCatcher catcher;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* devices = child<QComboBox>(*window, "comboBox");
    qInfo() << "devices without a server:" << items(devices);

    QVERIFY_THROWS_NO_EXCEPTION(server.Start());
    child<QCheckBox>(*window, "checkBox_2")->click();
    child<QCheckBox>(*window, "checkBox")->click();

    QVERIFY2(catcher.boxes().empty(), catcher.boxes().empty() ? "" : qPrintable(catcher.boxes().front().text));
    QVERIFY(items(devices).contains(QStringLiteral("system")));
    QTRY_VERIFY_WITH_TIMEOUT(pilotShows(*window), 10000);

    child<QCheckBox>(*window, "checkBox")->click();
    QVERIFY(catcher.boxes().empty());
    StandardErrorCapture capture;
    window.reset();
    capture.finish();
}

void LivePanelTest::reportsALostStreamAndModulatesOnceTheServerIsBack_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("killed") << int(SIGKILL);
    QTest::newRow("terminated") << int(SIGTERM);
}

// Modulating in stereo when the server goes: the window must say so, drop
// its meters and uncheck "modulate"; once the server is back a click
// modulates again.
void LivePanelTest::reportsALostStreamAndModulatesOnceTheServerIsBack()
{
    if (JackServer::stopUnderStreamHangs)
        QSKIP("the JACK library hangs under the thread sanitizer when the server goes (JackServer.h)");
    QFETCH(int, signal);
    JackServer server;
    QVERIFY_THROWS_NO_EXCEPTION(server.Start());
    MessageBoxCatcher catcher;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* modulate = child<QCheckBox>(*window, "checkBox");
    auto* timer = window->findChild<QTimer*>();
    child<QCheckBox>(*window, "checkBox_2")->click();
    modulate->click();
    QTRY_VERIFY_WITH_TIMEOUT(pilotShows(*window), 10000);
    QVERIFY(catcher.boxes().empty());

    server.Kill(signal);
    QTRY_VERIFY_WITH_TIMEOUT(!catcher.boxes().empty(), 5000);

    QCOMPARE(catcher.boxes().size(), std::size_t(1));
    const MessageBoxCatcher::Box& box = catcher.boxes().front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("The audio server stopped the stream."));
    QVERIFY(!modulate->isChecked());
    QVERIFY(!timer->isActive());
    for (const char* name : {"lvolumemeter", "rvolumemeter", "outvolumemeter"})
        QCOMPARE(child<Volumemeter>(*window, name)->volume(), 0.0);

    QVERIFY_THROWS_NO_EXCEPTION(server.Start());
    modulate->click();
    QCOMPARE(catcher.boxes().size(), std::size_t(1));
    QVERIFY(modulate->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(pilotShows(*window), 10000);

    modulate->click();
    QVERIFY(!timer->isActive());
    StandardErrorCapture capture;
    window.reset();
    capture.finish();
}

TARNEX_OFFSCREEN_TEST_MAIN(LivePanelTest)
#include "LivePanelTest.moc"
