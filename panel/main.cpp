// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include <iostream>
#include <string_view>

#include "MainWindow.h"
#include "Manual.h"

int main(int argc, char* argv[])
{
    // Answered before Qt or the encoder library is touched, so that they
    // work without a display. Every other argument is Qt's.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            std::cout << (argument == "--version" ? manual::version : manual::help);
            return 0;
        }
    }
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    return application.exec();
}
