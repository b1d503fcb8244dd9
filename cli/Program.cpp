// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Program.h"

#include <fcntl.h>

#include <exception>
#include <iostream>

namespace cli {

// Reports a program's outcome and turns it into an exit status, with errors on standard error
// under the program's name.
int Refuse(const Program& program, const UsageError& error)
{
    std::cerr << program.name << ": " << error.what() << "\nTry '" << program.name << " --help'.\n";
    return 2;
}

int Print(const Program& program, std::string_view text)
{
    if (std::cout << text << std::flush)
        return 0;
    std::cerr << program.name << ": cannot write to standard output\n";
    return 1;
}

int Run(const Program& program, const std::function<int()>& work)
{
    for (int standard = 0; standard <= 2; ++standard) {
        // open returns the lowest free number, so going upwards from 0 makes each new descriptor
        // land on the closed one being checked.
        if (fcntl(standard, F_GETFD) < 0)
            open("/dev/null", O_PATH);
    }
    try {
        return work();
    } catch (const std::exception& error) {
        std::cerr << program.name << ": " << error.what() << '\n';
        return 1;
    }
}

}
