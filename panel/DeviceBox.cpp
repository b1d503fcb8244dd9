// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceBox.h"

// Keeps the default text and rebuilds the list from it when set.
DeviceBox::DeviceBox(QWidget* parent)
    : QComboBox(parent)
{
}

void DeviceBox::setDefaultItem(const QString& text)
{
    m_defaultItem = text;
    clear();
    insertItems(0, QStringList{text});
}
