// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QMainWindow>

#include "LibraryLoader.h"

class QTimer;

namespace Ui {
class MainWindow;
}

// The control panel's one window: starts and stops the encoder, chooses
// stereo or mono, the pre-emphasis and the sound card, and shows the left,
// right and multiplex levels. It reaches the encoder only through the
// interface of the object the library made.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_comboBox_currentIndexChanged(int index);
    void on_radionone_clicked();
    void on_radio75_clicked();
    void on_radio50_clicked();
    void on_checkBox_2_stateChanged(int state);
    void on_checkBox_stateChanged(int state);
    void updatedisplay();

private:
    void fillDeviceBox();
    // Refills the box when the encoder's device list changed, keeping the
    // chosen device if it is still listed.
    void refreshDeviceBox();
    void sendPreEmphasis();
    void endLostStream();

    std::unique_ptr<Ui::MainWindow> ui;
    LibraryLoader loader;
    TarnexInterface* encoder = nullptr;
    QTimer* timer = nullptr;
};
