// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode: the live encoder without a desktop. Its manual is
// docs/man/tarnex-encode.md.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "Manual.h"
#include "cli/Program.h"
#include "cli/StopSignals.h"
#include "encode/AudioSystems.h"
#include "encode/ControlClient.h"
#include "encode/DeviceCatalog.h"
#include "encode/Journal.h"
#include "encode/LibraryMessages.h"
#include "encode/LiveCommandLine.h"
#include "encode/LiveProgram.h"

namespace {

int Encode(const LiveSettings& settings)
{
    if (settings.checkConfig)
        return 0;
    if (!settings.send.empty())
        return ControlClient::Send(settings.send, settings.controlSecretFile, settings.sendLines, std::cout);
    // Before the audio library starts a thread.
    cli::StopSignals signals;
    Journal journal(isatty(STDERR_FILENO) == 1, settings.quiet);
    LibraryMessages messages;
    try {
        if (settings.listDevices) {
            const TZemoSound engine(AudioSystems::Choose(settings.audioSystem, ""));
            messages.Forget();
            DeviceCatalog(engine).Print(std::cout);
            return 0;
        }
        // On the heap: the program holds the whole signal path, some hundreds
        // of kilobytes, too much for a stack frame.
        const auto program = std::make_unique<LiveProgram>(settings, signals, journal, messages);
        return program->Run();
    } catch (...) {
        // The reason says what the search for the device came to.
        messages.Forget();
        throw;
    }
}

}

int main(int argc, char** argv)
{
    return cli::Main({"tarnex-encode", manual::help, manual::version}, argc, argv, LiveCommandLine::Parse, Encode);
}
