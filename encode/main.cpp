// tarnex-encode: the live encoder without a desktop. See LiveCommandLine::Help.
#include <unistd.h>

#include <exception>
#include <iostream>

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
    if (settings.help) {
        std::cout << LiveCommandLine::Help();
        return 0;
    }
    if (settings.version) {
        std::cout << "tarnex-encode " TARNEX_VERSION "\n";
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
