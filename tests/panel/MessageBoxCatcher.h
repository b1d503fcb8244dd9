// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

// Closes every modal message box that opens while it exists, through the
// box's own Ok button, and keeps what each one showed. A box run with exec()
// blocks its caller; the catcher's timer runs inside that box's event loop.
class MessageBoxCatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QWidget* parent;
    };

    MessageBoxCatcher();

    const std::vector<Box>& boxes() const { return seen; }

private:
    void closeModalBox();

    QTimer timer;
    std::vector<Box> seen;
};
