// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QTest>

// Runs a Qt Test class with real widgets on the offscreen platform, also when
// the binary is started by hand outside the test script.
#define TARNEX_OFFSCREEN_TEST_MAIN(TestClass)              \
    int main(int argc, char* argv[])                       \
    {                                                      \
        qputenv("QT_QPA_PLATFORM", "offscreen");           \
        QApplication application(argc, argv);              \
        TestClass test;                                    \
        return QTest::qExec(&test, argc, argv);            \
    }
