#include "cli/Program.h"

#include <fcntl.h>

#include <exception>
#include <iostream>

namespace cli {

int Program::Refuse(const UsageError& error) const
{
    std::cerr << name << ": " << error.what() << "\nTry '" << name << " --help'.\n";
    return 2;
}

int Program::Print(std::string_view text) const
{
    std::cout << text << std::flush;
    if (std::cout)
        return 0;
    std::cerr << name << ": cannot write to standard output\n";
    return 1;
}

int Program::Run(const std::function<int()>& work) const
{
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) < 0)
            open("/dev/null", O_PATH);
    }
    try {
        return work();
    } catch (const std::exception& error) {
        std::cerr << name << ": " << error.what() << '\n';
        return 1;
    }
}

}
