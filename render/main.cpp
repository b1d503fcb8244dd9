// tarnex-render: audio in, the 192 kHz composite that the encoder would put
// on air out. Its manual is docs/man/tarnex-render.md.
#include <fcntl.h>

#include <csignal>
#include <exception>
#include <iostream>

#include "Manual.h"
#include "render/CommandLine.h"
#include "render/Interruption.h"
#include "render/Renderer.h"

namespace {

// The exit status when the reader of standard output went away.
constexpr int readerClosedStatus = 3;

}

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

    // A closed standard descriptor gets a stand-in that can be neither read
    // nor written, so that no file opened later takes its place and "-"
    // fails as it should.
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) < 0)
            open("/dev/null", O_PATH);
    }
    // Beyond a file size limit a write then fails with EFBIG, and the
    // partial output is removed, instead of the signal ending the program;
    // a reader that closed the pipe shows as EPIPE, and the render ends
    // quietly.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    const Interruption interruption;
    try {
        switch (Renderer(settings).Run()) {
        case Renderer::Outcome::complete:
            return 0;
        case Renderer::Outcome::readerClosed:
            return readerClosedStatus;
        case Renderer::Outcome::interrupted:
            break;
        }
    } catch (const std::exception& error) {
        std::cerr << "tarnex-render: " << error.what() << '\n';
        return 1;
    }
    if (settings.output == "-")
        std::cerr << "tarnex-render: interrupted; the composite on standard output ends early\n";
    else
        std::cerr << "tarnex-render: interrupted; " << settings.output << " not written\n";
    Interruption::EndBy(Interruption::Caught());
}
