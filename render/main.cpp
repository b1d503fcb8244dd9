// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-render: audio in, the 192 kHz composite that the encoder would put
// on air out. Its manual is docs/man/tarnex-render.md.
#include <csignal>
#include <iostream>

#include "Manual.h"
#include "cli/Program.h"
#include "cli/StopSignals.h"
#include "render/CommandLine.h"
#include "render/Renderer.h"

namespace {

// The exit status when the reader of standard output went away.
constexpr int readerClosedStatus = 3;

int Render(const RenderSettings& settings)
{
    // Beyond a file size limit a write then fails with EFBIG, and the
    // partial output is removed, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const cli::StopSignals signals;
    switch (Renderer(settings).Run()) {
    case Renderer::Outcome::complete:
        return 0;
    case Renderer::Outcome::readerClosed:
        return readerClosedStatus;
    case Renderer::Outcome::interrupted:
        break;
    }
    if (settings.output == "-")
        std::cerr << "tarnex-render: interrupted; the composite on standard output ends early\n";
    else
        std::cerr << "tarnex-render: interrupted; " << settings.output << " not written\n";
    cli::StopSignals::EndBy(cli::StopSignals::Caught());
}

}

int main(int argc, char** argv)
{
    return cli::Main({"tarnex-render", manual::help, manual::version}, argc, argv, CommandLine::Parse, Render);
}
