// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

// The sound-card box. Its one translatable text, the item shown when no
// device is listed, is a property, so the form's retranslation rebuilds the
// whole list: cleared, then that single item at position 0.
class DeviceBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString defaultItem READ defaultItem WRITE setDefaultItem)

public:
    explicit DeviceBox(QWidget* parent = nullptr);

    QString defaultItem() const { return m_defaultItem; }
    void setDefaultItem(const QString& text);

private:
    QString m_defaultItem;
};
