// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <atomic>

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include "StreamFormat.h"
#include "TarnexInterface.h"
#include "ui_MainWindow.h"

namespace {

#ifdef _WIN32
const char libraryFile[] = "/libtarnex1.dll";
#else
const char libraryFile[] = "/libtarnex1.so";
#endif

constexpr int refreshMilliseconds = 20;

const char noLibraryText[] =
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;"
    " -qt-block-indent:0; text-indent:0px;\"><span style=\" font-weight:600;\">"
    "Unable to load MPX library.</span></p>"
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;"
    " -qt-block-indent:0; text-indent:0px;\">"
    "library file MPX needs to be placed in the gui's program directory.</p>";

// The audio thread writes the levels while the panel reads them.
double readLevel(double* levels, int index)
{
    return std::atomic_ref<double>(levels[index]).load(std::memory_order_relaxed);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    setFixedSize(width(), height());

    encoder = loader.Load(QCoreApplication::applicationDirPath() + QLatin1String(libraryFile));
    if (encoder) {
        encoder->SetPreEmphasis(TC_50us);
        fillDeviceBox();
    } else {
        QMessageBox::critical(this, QStringLiteral("Error"), QString::fromLatin1(noLibraryText),
                              QMessageBox::Ok, QMessageBox::NoButton);
    }

    timer = new QTimer(this);
    timer->setInterval(refreshMilliseconds);
    connect(timer, &QTimer::timeout, this, &MainWindow::updatedisplay);
}

MainWindow::~MainWindow()
{
    ui.reset();
    // An active encoder stops its own stream when destroyed.
    loader.Unload();
    encoder = nullptr;
}

// The box's index notifications reach the encoder while it is refilled:
// -1 when emptied, 0 when the first name arrives.
void MainWindow::fillDeviceBox()
{
    const SDeviceList* list = encoder->GetDevices();
    ui->comboBox->clear();
    for (std::uint32_t i = 0; i < list->count; ++i)
        ui->comboBox->addItem(QString::fromLatin1(list->devices[i].name));
    if (list->count == 0)
        ui->comboBox->addItem(QStringLiteral("None"));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

// A position in the box is the index of the record in the device list; -1
// passes on with all bits set.
void MainWindow::on_comboBox_currentIndexChanged(int index)
{
    if (encoder)
        encoder->SetSoundCard(static_cast<unsigned int>(index));
}

void MainWindow::on_radionone_clicked()
{
    if (encoder)
        encoder->SetPreEmphasis(TC_none);
}

void MainWindow::on_radio75_clicked()
{
    if (encoder)
        encoder->SetPreEmphasis(TC_75us);
}

void MainWindow::on_radio50_clicked()
{
    if (encoder)
        encoder->SetPreEmphasis(TC_50us);
}

void MainWindow::on_checkBox_2_stateChanged(int state)
{
    if (encoder)
        encoder->EnableStereo(state != 0);
}

// "modulate": the partially checked state counts as on. Every switch
// re-sends the stereo and pre-emphasis choices, since a start resets the
// encoder's pre-emphasis to 50 us.
void MainWindow::on_checkBox_stateChanged(int state)
{
    if (!encoder)
        return;
    bool on = state != 0;

    if (encoder->IsActive()) {
        encoder->Active(on);
    } else if (on) {
        // The encoder forces the stream's rate and block size whatever it
        // is sent; the panel states them all the same.
        encoder->SetSampleRate(stream::sampleRate);
        encoder->SetSoundCard(static_cast<unsigned int>(ui->comboBox->currentIndex()));
        encoder->SetBufferFrames(stream::blockFrames);
        encoder->Active(true);
        // A start that found no device, or failed, probes the audio system
        // again; the box shows what it found.
        refreshDeviceBox();
    } else {
        encoder->Active(false);
    }

    // The box stays checked after a failed start; the next click unchecks it.
    if (on && encoder->GotError()) {
        QMessageBox box;
        box.setText(QString::fromLatin1(encoder->GetLastRTAudioError()));
        box.exec();
        on = false;
    }

    encoder->EnableStereo(ui->checkBox_2->isChecked());
    sendPreEmphasis();

    if (on)
        timer->start();
    else
        timer->stop();

    ui->lvolumemeter->setVolume(0);
    ui->rvolumemeter->setVolume(0);
    ui->outvolumemeter->setVolume(0);

    // Each switch holds the window for as long as the audio server takes to
    // open or close a client; show its outcome before the next click.
    repaint();
}

void MainWindow::refreshDeviceBox()
{
    const SDeviceList* list = encoder->GetDevices();
    QStringList names;
    for (std::uint32_t i = 0; i < list->count; ++i)
        names << QString::fromLatin1(list->devices[i].name);
    if (names.isEmpty())
        names << QStringLiteral("None");
    QStringList shown;
    for (int i = 0; i < ui->comboBox->count(); ++i)
        shown << ui->comboBox->itemText(i);
    if (names == shown)
        return;
    const QString chosen = ui->comboBox->currentText();
    fillDeviceBox();
    const int kept = ui->comboBox->findText(chosen);
    if (kept > 0)
        ui->comboBox->setCurrentIndex(kept);
}

// The stream ended without being asked to, as when the audio server stops:
// the station is off air, and the window says so.
void MainWindow::endLostStream()
{
    const QString text = encoder->GotError() ? QString::fromLatin1(encoder->GetLastRTAudioError())
                                             : QStringLiteral("The stream has stopped.");
    ui->checkBox->setChecked(false);
    QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::sendPreEmphasis()
{
    if (ui->radionone->isChecked())
        encoder->SetPreEmphasis(TC_none);
    else if (ui->radio50->isChecked())
        encoder->SetPreEmphasis(TC_50us);
    else if (ui->radio75->isChecked())
        encoder->SetPreEmphasis(TC_75us);
}

void MainWindow::updatedisplay()
{
    if (!encoder)
        return;
    if (!encoder->IsActive()) {
        endLostStream();
        return;
    }
    double* levels = encoder->GetSignalStats();
    ui->lvolumemeter->setVolume(readLevel(levels, 0));
    ui->rvolumemeter->setVolume(readLevel(levels, 1));
    ui->outvolumemeter->setVolume(readLevel(levels, 2));
}
