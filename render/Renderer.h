// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "render/CommandLine.h"

// One render, as the manual (docs/man/tarnex-render.md) describes it: the
// input, file or stream, through the encoder's own signal path (switched on
// by Multiplexer::SwitchOn, fed the stream's blocks through
// Multiplexer::Update, as the live library does) into the composite output,
// each block written out before the next is read.
class Renderer {
public:
    enum class Outcome {
        complete,       // the output holds the whole composite
        interrupted,    // a stop signal came (cli::StopSignals); a file output was not written
        readerClosed,   // the reader of standard output went away
    };

    explicit Renderer(const RenderSettings& settings) : settings(settings) {}

    // Throws a RenderError. An input that ends before its header said
    // renders what it holds, with a warning on standard error.
    Outcome Run();

private:
    // Above this the progress bar is worth showing.
    static constexpr double progressSeconds = 5.0;

    Outcome Render();

    const RenderSettings& settings;
};
