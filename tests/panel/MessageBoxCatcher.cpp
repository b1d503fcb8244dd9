// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>

// Polls every 10 ms for a visible modal message box, copies its contents and then dismisses it.
MessageBoxCatcher::MessageBoxCatcher()
{
    connect(&timer, &QTimer::timeout, this, &MessageBoxCatcher::closeModalBox);
    timer.start(10);
}

void MessageBoxCatcher::closeModalBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // The copy comes before the click, because closing lets the caller go on and destroy the box.
    seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                    box->parentWidget()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
