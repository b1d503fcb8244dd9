#pragma once

#include "render/CommandLine.h"

// One render: the input file through the encoder's own signal path into the
// composite file. The path is set up exactly as a switch-on of the live
// encoder leaves it (Multiplexer::Activate: 192000 frames/s, the pilot from
// phase 0, pre-emphasis reset), then given the stereo switch and the
// pre-emphasis as the panel sends them after a start; its process-wide
// low-pass filters are designed by the first block, at 192000 frames/s.
// The stream's 8096-frame blocks then go through Multiplexer::Update, the
// very function the live library binds to its stream, so the file holds,
// sample for sample, what the sound card would have been given for the
// same input.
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
