#pragma once

#include "render/CommandLine.h"

// One render, as the manual (docs/man/tarnex-render.md) describes it: the
// input file through the encoder's own signal path (switched on by
// Multiplexer::SwitchOn, fed the stream's blocks through Multiplexer::Update,
// as the live library does) into the composite file.
class Renderer {
public:
    explicit Renderer(const RenderSettings& settings) : settings(settings) {}

    // Throws a RenderError; returns false, having written nothing, when an
    // Interruption caught a signal.
    bool Run();

private:
    // Above this the progress bar is worth showing.
    static constexpr double progressSeconds = 5.0;

    const RenderSettings& settings;
};
