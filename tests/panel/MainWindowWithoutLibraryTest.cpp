// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "MainWindow.h"
#include "MessageBoxCatcher.h"
#include "OffscreenTestMain.h"
#include "StandardErrorCapture.h"

// The window in a directory without the encoder library.
class MainWindowWithoutLibraryTest : public QObject {
    Q_OBJECT

private slots:
    // Its checks run in one sequence, since the clicks and the teardown act on the window left by
    // the failed load.
    void reportsTheMissingLibraryAndStaysInert();
};

void MainWindowWithoutLibraryTest::reportsTheMissingLibraryAndStaysInert()
{
    // The catcher has to exist before the window, because the box opens during construction and
    // something must press its Ok button for the constructor to return.
    MessageBoxCatcher catcher;
    StandardErrorCapture capture;
    auto window = std::make_unique<MainWindow>();
    // The whole captured text is compared, so any extra output during construction fails here as
    // well.
    QCOMPARE(capture.finish(), std::string("Cannot load library:\n"));

    QCOMPARE(catcher.boxes().size(), std::size_t(1));
    const MessageBoxCatcher::Box& box = catcher.boxes().front();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, window.get());
    const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\">");
    QCOMPARE(box.text, paragraph
                           + QStringLiteral("<span style=\" font-weight:600;\">Unable to load MPX "
                                            "library.</span></p>")
                           + paragraph
                           + QStringLiteral("library file MPX needs to be placed in the gui's "
                                            "program directory.</p>"));

    // Every control stays enabled and does nothing.
    window->show();
    auto* devices = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    QCOMPARE(devices->count(), 1);
    QCOMPARE(devices->itemText(0), QStringLiteral("None"));
    auto* modulate = window->findChild<QCheckBox*>(QStringLiteral("checkBox"));
    QVERIFY(modulate->isEnabled());
    modulate->click();
    window->findChild<QCheckBox*>(QStringLiteral("checkBox_2"))->click();
    window->findChild<QRadioButton*>(QStringLiteral("radio75"))->click();
    QVERIFY(modulate->isChecked());
    // The clicks, the check box included, must not have set the window's timer running.
    QVERIFY(!window->findChild<QTimer*>()->isActive());
    // Fifty milliseconds give the catcher's 10 ms timer several ticks, so a late box would be
    // closed and counted; the count must still be the one from startup.
    QTest::qWait(50);
    QCOMPARE(catcher.boxes().size(), std::size_t(1));

    // This second capture covers destruction alone. The explicit reset() runs the window's
    // destructor before finish() reads the text; leaving it to the end of the scope would be too
    // late.
    StandardErrorCapture closing;
    window.reset();
    QCOMPARE(closing.finish(), std::string());
}

TARNEX_OFFSCREEN_TEST_MAIN(MainWindowWithoutLibraryTest)
#include "MainWindowWithoutLibraryTest.moc"
