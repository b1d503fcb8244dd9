// tarnex-encode: the live encoder without a desktop. Its manual is
// docs/man/tarnex-encode.md.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "Manual.h"
#include "encode/DeviceCatalog.h"
#include "encode/Journal.h"
#include "encode/LiveCommandLine.h"
#include "encode/LiveProgram.h"
#include "encode/StopSignals.h"

int main(int argc, char** argv)
{
    LiveSettings settings;
    try {
        settings = LiveCommandLine::Parse(argc, argv);
    } catch (const LiveUsageError& error) {
        std::cerr << "tarnex-encode: " << error.what() << "\nTry 'tarnex-encode --help'.\n";
        return 2;
    }
    if (settings.help || settings.version) {
        std::cout << (settings.help ? manual::help : manual::version);
        return 0;
    }
    try {
        if (settings.listDevices) {
            const TZemoSound engine;
            DeviceCatalog(engine).Print(std::cout);
            return 0;
        }
        // Before the audio library starts a thread.
        StopSignals signals;
        Journal journal(isatty(STDERR_FILENO) == 1, settings.quiet);
        LiveProgram program(settings, signals, journal);
        return program.Run();
    } catch (const std::exception& error) {
        std::cerr << "tarnex-encode: " << error.what() << '\n';
        return 1;
    }
}
