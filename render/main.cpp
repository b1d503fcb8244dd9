// tarnex-render: an audio file in, the 192 kHz composite that the encoder
// would put on air out. Its manual is docs/man/tarnex-render.md.
#include <csignal>
#include <exception>
#include <iostream>

#include "Manual.h"
#include "render/CommandLine.h"
#include "render/Interruption.h"
#include "render/Renderer.h"

int main(int argc, char** argv)
{
    RenderSettings settings;
    try {
        settings = CommandLine::Parse(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "tarnex-render: " << error.what() << "\nTry 'tarnex-render --help'.\n";
        return 2;
    }
    if (settings.help || settings.version) {
        std::cout << (settings.help ? manual::help : manual::version);
        return 0;
    }

    // Beyond a file size limit a write then fails with EFBIG, and the
    // partial output is removed, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const Interruption interruption;
    try {
        if (Renderer(settings).Run())
            return 0;
    } catch (const std::exception& error) {
        std::cerr << "tarnex-render: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "tarnex-render: interrupted; " << settings.output << " not written\n";
    Interruption::EndBy(Interruption::Caught());
}
