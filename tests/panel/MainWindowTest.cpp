// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "EncoderProbe.h"
#include "StreamFormat.h"
#include "MainWindow.h"
#include "MessageBoxCatcher.h"
#include "OffscreenTestMain.h"
#include "StandardErrorCapture.h"
#include "Volumemeter.h"

using Calls = std::vector<std::string>;
// Drives the real MainWindow by clicks, index changes and timer ticks, and compares the exact list
// of calls that reach the encoder library with the expected one. The recording library notes those
// calls in its probe, through which a test also arranges devices, levels, a failing start or a
// lost stream. One handle on the library stays open for the whole run, so the probe outlives each
// window; init resets it before every test. The usual course is openWindow, perhaps start, clear
// the calls, act, compare. Calls is declared as a metatype so that data columns can carry it.
Q_DECLARE_METATYPE(Calls)

namespace {

// The box index goes to the library as an unsigned number: -1, the index of an emptied box,
// arrives as 2^32 - 1 = 4294967295. The first item added then makes index 0 current, which gives
// the second SetSoundCard.
const Calls constructionCalls{"create", "SetPreEmphasis 0", "GetDevices",
                              "SetSoundCard 4294967295", "SetSoundCard 0"};

// What a click on "modulate" calls while the encoder is off: the stream's
// rate, the device box position, its block size, the switch, the device
// list (a start may have found other devices) and the error
// check, then the calls that follow.
Calls StartCalls(int device, const Calls& following)
{
    // The order is part of the check: rate, device and block size have to arrive before "Active
    // 1", while the device list and the error are asked for after it.
    Calls calls{"IsActive",
                "SetSampleRate " + std::to_string(stream::sampleRate),
                "SetSoundCard " + std::to_string(device),
                "SetBufferFrames " + std::to_string(stream::blockFrames),
                "Active 1",
                "GetDevices",
                "GotError"};
    // With two following calls, as in most rows, the list has 7 + 2 = 9 entries.
    calls.insert(calls.end(), following.begin(), following.end());
    return calls;
}

template <typename Widget>
Widget* child(QObject& window, const char* name)
{
    // A null name becomes a null QString, which matches any object name; child<QTimer>(window,
    // nullptr) thus finds the window's timer, whatever it is called.
    return window.findChild<Widget*>(QString::fromLatin1(name));
}

QList<Volumemeter*> meters(MainWindow& window)
{
    // In the order of the probe's levels, so that meters(window)[2] shows levels[2].
    return {child<Volumemeter>(window, "lvolumemeter"), child<Volumemeter>(window, "rvolumemeter"),
            child<Volumemeter>(window, "outvolumemeter")};
}

QStringList items(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

// The window against the recording library that lies beside this test, as
// the real library lies beside the program.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void constructionFillsTheDeviceBox_data();
    void constructionFillsTheDeviceBox();
    void controlsActAtOnce();
    void startSendsSettingsThenChoices_data();
    void startSendsSettingsThenChoices();
    void partiallyCheckedCountsAsOn();
    void startingWhileActiveCallsActiveAgain();
    void failedStartShowsTheLibrarysText();
    void stopZeroesTheMetersAtOnce();
    void refreshFeedsTheMeters();
    void lostStreamIsReportedAndTheControlsTellTheTruth();
    void startShowsTheDevicesItFound_data();
    void startShowsTheDevicesItFound();
    void languageChangeResetsTheDeviceBox();
    void destructionDestroysTheEncoderOnce();

private:
    // A window whose construction calls are already checked and cleared.
    std::unique_ptr<MainWindow> openWindow();
    // Expects "modulate" to be unchecked, since a click toggles it; leaves the timer running and
    // the call list empty.
    void start(MainWindow& window);

    void* library = nullptr;
    EncoderProbe* probe = nullptr;
};

void MainWindowTest::initTestCase()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libtarnex1.so");
    // This reference is taken before the first window exists and kept until cleanupTestCase. When
    // a window's loader unloads, the library and its probe therefore stay, with the same address
    // for all tests.
    library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library, dlerror());
    auto probeFunction = reinterpret_cast<ProbeFunction>(dlsym(library, "tarnexProbe"));
    QVERIFY(probeFunction);
    probe = probeFunction();
}

void MainWindowTest::cleanupTestCase()
{
    dlclose(library);
}

// Runs before each test function and each data row. The probe is overwritten in place, because the
// library goes on using the same object.
void MainWindowTest::init()
{
    *probe = EncoderProbe{};
    probe->deviceNames = {"Card A", "Card B", "Card C"};
}

std::unique_ptr<MainWindow> MainWindowTest::openWindow()
{
    auto window = std::make_unique<MainWindow>();
    // On failure QCOMPARE executes a plain return, which a function with a return value does not
    // allow; the lambda gives it a void function to leave. A mismatch is recorded as a failure,
    // but the window is still returned.
    [&] { QCOMPARE(probe->calls, constructionCalls); }();
    probe->calls.clear();
    return window;
}

void MainWindowTest::start(MainWindow& window)
{
    child<QCheckBox>(window, "checkBox")->click();
    // The lambda confines the early return of a failed check, so the call list is cleared in
    // either case.
    [&] { QVERIFY(child<QTimer>(window, nullptr)->isActive()); }();
    probe->calls.clear();
}

void MainWindowTest::constructionFillsTheDeviceBox_data()
{
    QTest::addColumn<Calls>("devices");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("three devices") << Calls{"Card A", "Card B", "Card C"}
                                   << QStringList{"Card A", "Card B", "Card C"};
    // With no device the box still gets one entry, so index 0 is selected and the expected calls
    // are the same as with three.
    QTest::newRow("no device") << Calls{} << QStringList{"None"};
    // The letter c is written as \x63 because a hex escape takes in every hex digit that follows:
    // \xe9cho would be read as \xe9c and "ho". The bytes e9 and b5 have to show as é and µ.
    QTest::newRow("Latin-1 name") << Calls{"Carte \xe9\x63ho \xb5"} << QStringList{"Carte écho µ"};
}

void MainWindowTest::constructionFillsTheDeviceBox()
{
    QFETCH(Calls, devices);
    QFETCH(QStringList, expected);
    probe->deviceNames = devices;

    MessageBoxCatcher catcher;
    MainWindow window;

    QCOMPARE(probe->calls, constructionCalls);
    QCOMPARE(items(child<QComboBox>(window, "comboBox")), expected);
    QCOMPARE(child<QComboBox>(window, "comboBox")->currentIndex(), 0);
    QVERIFY(catcher.boxes().empty());

    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(window.minimumSize(), QSize(255, 240));
    QCOMPARE(window.maximumSize(), QSize(255, 240));
    auto* timer = child<QTimer>(window, nullptr);
    QVERIFY(timer);
    // In milliseconds: a running timer refreshes the meters up to 50 times a second.
    QCOMPARE(timer->interval(), 20);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(!timer->isActive());
}

void MainWindowTest::controlsActAtOnce()
{
    auto window = openWindow();
    auto* devices = child<QComboBox>(*window, "comboBox");
    auto* stereo = child<QCheckBox>(*window, "checkBox_2");

    // The order of the cases counts, since each starts from the state the last one left. Device 0
    // and radio50 are selected at first, so choosing them straight away would change nothing;
    // radio50 is clicked only after another button. Switching radio buttons must give one call,
    // for the button now checked, and none for the one that lost its check.
    const struct {
        std::function<void()> act;
        Calls expected;
    } cases[] = {
        {[&] { devices->setCurrentIndex(2); }, {"SetSoundCard 2"}},
        {[&] { devices->setCurrentIndex(1); }, {"SetSoundCard 1"}},
        {[&] { child<QRadioButton>(*window, "radio75")->click(); }, {"SetPreEmphasis 1"}},
        {[&] { child<QRadioButton>(*window, "radionone")->click(); }, {"SetPreEmphasis 2"}},
        {[&] { child<QRadioButton>(*window, "radio50")->click(); }, {"SetPreEmphasis 0"}},
        {[&] { stereo->click(); }, {"EnableStereo 1"}},
        {[&] { stereo->click(); }, {"EnableStereo 0"}},
    };
    for (const auto& c : cases) {
        probe->calls.clear();
        c.act();
        QCOMPARE(probe->calls, c.expected);
    }
}

void MainWindowTest::startSendsSettingsThenChoices_data()
{
    QTest::addColumn<bool>("stereo");
    // The values follow the order of names in the test: radionone, radio50, radio75.
    QTest::addColumn<QList<bool>>("radios"); // none, 50, 75
    QTest::addColumn<Calls>("choices");

    QTest::newRow("mono, 50 us") << false << QList<bool>{false, true, false}
                                 << Calls{"EnableStereo 0", "SetPreEmphasis 0"};
    QTest::newRow("stereo, 75 us") << true << QList<bool>{false, false, true}
                                   << Calls{"EnableStereo 1", "SetPreEmphasis 1"};
    QTest::newRow("none") << false << QList<bool>{true, false, false}
                          << Calls{"EnableStereo 0", "SetPreEmphasis 2"};
    // This row and the next check two buttons at once to fix the precedence: none wins over 50,
    // and 50 over 75. With no button checked, SetPreEmphasis is not called at all.
    QTest::newRow("none before 50") << false << QList<bool>{true, true, false}
                                    << Calls{"EnableStereo 0", "SetPreEmphasis 2"};
    QTest::newRow("50 before 75") << false << QList<bool>{false, true, true}
                                  << Calls{"EnableStereo 0", "SetPreEmphasis 0"};
    QTest::newRow("nothing checked") << true << QList<bool>{false, false, false}
                                     << Calls{"EnableStereo 1"};
}

void MainWindowTest::startSendsSettingsThenChoices()
{
    QFETCH(bool, stereo);
    QFETCH(QList<bool>, radios);
    QFETCH(Calls, choices);

    auto window = openWindow();
    child<QComboBox>(*window, "comboBox")->setCurrentIndex(1);
    child<QCheckBox>(*window, "checkBox_2")->setChecked(stereo);
    const char* names[] = {"radionone", "radio50", "radio75"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = child<QRadioButton>(*window, names[i]);
        // While exclusive, the buttons would uncheck each other and the checked one could not be
        // cleared, so the rows with two or no buttons checked could not be set up.
        radio->setAutoExclusive(false);
        radio->setChecked(radios[i]);
    }
    // Levels other than zero, so that the zeroes found after the click show that the start reset
    // the meters.
    for (Volumemeter* meter : meters(*window))
        meter->setVolume(0.5);
    // Drops the calls made by the preparations above; only those of the click are compared.
    probe->calls.clear();

    child<QCheckBox>(*window, "checkBox")->click();

    QCOMPARE(probe->calls, StartCalls(1, choices));
    QVERIFY(child<QTimer>(*window, nullptr)->isActive());
    for (Volumemeter* meter : meters(*window))
        QCOMPARE(meter->volume(), 0.0);
}

void MainWindowTest::partiallyCheckedCountsAsOn()
{
    auto window = openWindow();
    auto* modulate = child<QCheckBox>(*window, "checkBox");
    modulate->setTristate(true);
    // Sets the third state directly, without a click; the window has to answer it with the same
    // calls as a full check.
    modulate->setCheckState(Qt::PartiallyChecked);

    QCOMPARE(probe->calls, StartCalls(0, {"EnableStereo 0", "SetPreEmphasis 0"}));
    QVERIFY(child<QTimer>(*window, nullptr)->isActive());
}

void MainWindowTest::startingWhileActiveCallsActiveAgain()
{
    auto window = openWindow();
    start(*window);
    auto* modulate = child<QCheckBox>(*window, "checkBox");
    // Goes from checked to partially checked without passing through unchecked, so the window is
    // told to start again and no "Active 0" comes between.
    modulate->setTristate(true);
    modulate->setCheckState(Qt::PartiallyChecked);

    // Since IsActive answers yes, rate, device and block size are not sent again and the device
    // list is not read; the switch, the error check and the choices still follow.
    QCOMPARE(probe->calls,
             (Calls{"IsActive", "Active 1", "GotError", "EnableStereo 0", "SetPreEmphasis 0"}));
    QVERIFY(child<QTimer>(*window, nullptr)->isActive());
}

void MainWindowTest::failedStartShowsTheLibrarysText()
{
    probe->startError = "Cannot open the duplex stream";
    auto window = openWindow();
    auto* modulate = child<QCheckBox>(*window, "checkBox");
    for (Volumemeter* meter : meters(*window))
        meter->setVolume(0.5);

    MessageBoxCatcher catcher;
    modulate->click();

    // The error text is fetched only after GotError has reported a failure, and the stereo and
    // pre-emphasis choices are sent even so.
    QCOMPARE(probe->calls, StartCalls(0, {"GetLastRTAudioError", "EnableStereo 0", "SetPreEmphasis 0"}));
    QCOMPARE(catcher.boxes().size(), std::size_t(1));
    const MessageBoxCatcher::Box& box = catcher.boxes().front();
    QCOMPARE(box.text, QStringLiteral("Cannot open the duplex stream"));
    QCOMPARE(box.title, QString());
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.parent, nullptr);

    // After a failed start the box stays checked while the timer stands still, which is why the
    // click further down counts as switching off.
    QVERIFY(modulate->isChecked());
    QVERIFY(!child<QTimer>(*window, nullptr)->isActive());
    for (Volumemeter* meter : meters(*window))
        QCOMPARE(meter->volume(), 0.0);

    // The next click unchecks the box and switches off an encoder that is off.
    probe->calls.clear();
    modulate->click();
    QCOMPARE(probe->calls, (Calls{"IsActive", "Active 0", "EnableStereo 0", "SetPreEmphasis 0"}));
    QCOMPARE(catcher.boxes().size(), std::size_t(1));
}

void MainWindowTest::stopZeroesTheMetersAtOnce()
{
    auto window = openWindow();
    start(*window);
    probe->levels[0] = 0.5;
    probe->levels[1] = 0.6;
    probe->levels[2] = 0.09;
    // Waiting runs the event loop, so timer ticks can carry the levels to the meters.
    QTRY_COMPARE(meters(*window)[2]->volume(), 0.09);
    // No events are processed between this line and the click, so no tick can add its own calls to
    // the list compared below.
    probe->calls.clear();

    child<QCheckBox>(*window, "checkBox")->click();

    QCOMPARE(probe->calls, (Calls{"IsActive", "Active 0", "EnableStereo 0", "SetPreEmphasis 0"}));
    QVERIFY(!child<QTimer>(*window, nullptr)->isActive());
    for (Volumemeter* meter : meters(*window))
        QCOMPARE(meter->volume(), 0.0);
}

void MainWindowTest::refreshFeedsTheMeters()
{
    auto window = openWindow();
    start(*window);
    probe->levels[0] = 0.25;
    probe->levels[1] = 1.4; // clamped only when painted
    probe->levels[2] = 0.09;

    // Only the first meter has to be waited for: one tick sets all three, so the others are
    // compared at once.
    QTRY_COMPARE(meters(*window)[0]->volume(), 0.25);
    QCOMPARE(meters(*window)[1]->volume(), 1.4);
    QCOMPARE(meters(*window)[2]->volume(), 0.09);

    // One tick asks whether the stream still runs and reads the level
    // triple once.
    child<QTimer>(*window, nullptr)->stop();
    probe->calls.clear();
    probe->levels[0] = 0.75;
    // The slot is called by name and runs before invokeMethod returns. With the timer stopped,
    // this is the only tick the list can contain.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updatedisplay"));
    QCOMPARE(probe->calls, (Calls{"IsActive", "GetSignalStats"}));
    QCOMPARE(meters(*window)[0]->volume(), 0.75);
}

void MainWindowTest::lostStreamIsReportedAndTheControlsTellTheTruth()
{
    auto window = openWindow();
    auto* modulate = child<QCheckBox>(*window, "checkBox");
    // Stereo is switched on so that "EnableStereo 1" below shows the choice surviving both the
    // loss and the new start.
    child<QCheckBox>(*window, "checkBox_2")->click();
    start(*window);
    probe->levels[0] = 0.5;
    probe->levels[1] = 0.25;
    probe->levels[2] = 0.5;
    QTRY_COMPARE(meters(*window)[1]->volume(), 0.25);
    probe->calls.clear();

    MessageBoxCatcher catcher;
    // The next tick finds the stream ended. Its IsActive is followed by the two error calls and no
    // GetSignalStats; unchecking "modulate" then adds the second IsActive, "Active 0" and the
    // choices.
    probe->streamEnd = "The audio server stopped the stream.";
    QTRY_COMPARE(catcher.boxes().size(), std::size_t(1));

    const MessageBoxCatcher::Box& box = catcher.boxes().front();
    QCOMPARE(box.text, QStringLiteral("The audio server stopped the stream."));
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.parent, window.get());
    // Switched off the way a click would have done it, before the box shows.
    QCOMPARE(probe->calls, (Calls{"IsActive", "GotError", "GetLastRTAudioError", "IsActive", "Active 0",
                                  "EnableStereo 1", "SetPreEmphasis 0"}));
    QVERIFY(!modulate->isChecked());
    QVERIFY(!child<QTimer>(*window, nullptr)->isActive());
    for (Volumemeter* meter : meters(*window))
        QCOMPARE(meter->volume(), 0.0);

    // The next click starts again.
    probe->calls.clear();
    modulate->click();
    // The full start sequence is expected, settings included, because the encoder is off again.
    QCOMPARE(probe->calls, StartCalls(0, {"EnableStereo 1", "SetPreEmphasis 0"}));
    QVERIFY(modulate->isChecked());
    QVERIFY(child<QTimer>(*window, nullptr)->isActive());
    QCOMPARE(catcher.boxes().size(), std::size_t(1));
}

void MainWindowTest::startShowsTheDevicesItFound_data()
{
    QTest::addColumn<Calls>("before");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<Calls>("found");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("current");
    QTest::addColumn<Calls>("selections"); // SetSoundCard calls after the start

    // The box is emptied (-1, sent as 4294967295) and refilled, which selects 0. Nothing more
    // follows, as the old entry "None" is not among the devices found.
    QTest::newRow("server came up") << Calls{} << 0 << Calls{"system", "player"}
                                    << QStringList{"system", "player"} << 0
                                    << Calls{"SetSoundCard 4294967295", "SetSoundCard 0"};
    // "Card C" moves from index 2 to 1. The choice is kept by name: after the refill has selected
    // 0, a third call selects 1.
    QTest::newRow("chosen device kept") << Calls{"Card A", "Card B", "Card C"} << 2 << Calls{"Card X", "Card C"}
                                        << QStringList{"Card X", "Card C"} << 1
                                        << Calls{"SetSoundCard 4294967295", "SetSoundCard 0", "SetSoundCard 1"};
    // "Card B" was chosen and is no longer found, so the selection stays at 0, where the refill
    // put it.
    QTest::newRow("chosen device gone") << Calls{"Card A", "Card B"} << 1 << Calls{"Card A"}
                                        << QStringList{"Card A"} << 0
                                        << Calls{"SetSoundCard 4294967295", "SetSoundCard 0"};
    QTest::newRow("server went") << Calls{"Card A"} << 0 << Calls{} << QStringList{"None"} << 0
                                 << Calls{"SetSoundCard 4294967295", "SetSoundCard 0"};
    // An identical list must leave the box alone, hence no selection calls and index 1 still
    // current.
    QTest::newRow("unchanged") << Calls{"Card A", "Card B"} << 1 << Calls{"Card A", "Card B"}
                               << QStringList{"Card A", "Card B"} << 1 << Calls{};
}

void MainWindowTest::startShowsTheDevicesItFound()
{
    QFETCH(Calls, before);
    QFETCH(int, chosen);
    QFETCH(Calls, found);
    QFETCH(QStringList, shown);
    QFETCH(int, current);
    QFETCH(Calls, selections);
    // A failed start shows what it found as well.
    for (const bool failing : {false, true}) {
        // init runs once per row, not between these two rounds, so the probe is set back by hand.
        // The calls are cleared because the first round's window has left its "destroy" there, and
        // openWindow compares the whole list.
        probe->deviceNames = before;
        probe->devicesAtStart.reset();
        probe->calls.clear();
        auto window = openWindow();
        auto* devices = child<QComboBox>(*window, "comboBox");
        devices->setCurrentIndex(chosen);
        // Set only once the window stands, so that it is built with the list from before and meets
        // the new one at the start.
        probe->devicesAtStart = found;
        probe->startError = failing ? "no server" : "";
        probe->calls.clear();

        MessageBoxCatcher catcher;
        child<QCheckBox>(*window, "checkBox")->click();

        QCOMPARE(items(devices), shown);
        QCOMPARE(devices->currentIndex(), current);
        Calls afterStart;
        // The start itself sends a SetSoundCard ahead of "Active 1"; searching from the switch
        // onwards leaves only the calls caused by refilling the box.
        const auto active = std::find(probe->calls.begin(), probe->calls.end(), "Active 1");
        QVERIFY(active != probe->calls.end());
        std::copy_if(active, probe->calls.end(), std::back_inserter(afterStart),
                     [](const std::string& call) { return call.rfind("SetSoundCard", 0) == 0; });
        QCOMPARE(afterStart, selections);
        QCOMPARE(catcher.boxes().size(), std::size_t(failing ? 1 : 0));
    }
}

void MainWindowTest::languageChangeResetsTheDeviceBox()
{
    auto window = openWindow();
    window->setWindowTitle(QStringLiteral("changed"));

    QEvent languageChange(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the results can be checked without
    // waiting.
    QCoreApplication::sendEvent(window.get(), &languageChange);

    QCOMPARE(items(child<QComboBox>(*window, "comboBox")), QStringList{"None"});
    QCOMPARE(window->windowTitle(), QStringLiteral("Tarnex Encoder"));
    // The box falls back to the form's single entry without asking for the devices again; the
    // encoder sees only the index go to -1 and then to 0.
    QCOMPARE(probe->calls, (Calls{"SetSoundCard 4294967295", "SetSoundCard 0"}));
}

// The window leaves stopping a running encoder to the encoder's destructor.
void MainWindowTest::destructionDestroysTheEncoderOnce()
{
    auto window = openWindow();
    start(*window);

    StandardErrorCapture capture;
    window.reset();
    QCOMPARE(capture.finish(), std::string("library unloaded\n"));
    // No "Active 0" comes before it, although the encoder was running.
    QCOMPARE(probe->calls, Calls{"destroy"});
    // Comparing the two lists shows that the one object created is the one destroyed, and just
    // once. The test's own handle keeps the probe readable after the window's loader has unloaded.
    QCOMPARE(probe->destroyed, probe->created);
}

TARNEX_OFFSCREEN_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
