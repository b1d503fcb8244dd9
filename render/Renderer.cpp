// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/Renderer.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "StreamFormat.h"
#include "cli/ProgressBar.h"
#include "cli/StopSignals.h"
#include "encoder/Multiplexer.h"
#include "options/PathSetUp.h"
#include "render/CompositeFile.h"
#include "render/CompositeStream.h"
#include "render/InputFile.h"
#include "render/RenderError.h"
#include "render/StereoSource.h"

// Runs one render and turns the ways it can be cut short into outcomes, while a RenderError passes
// through to the caller. Render pulls stereo blocks from the source, sends each through the
// multiplexer and writes the composite, until an empty block marks the end of the input.
Renderer::Outcome Renderer::Run()
{
    try {
        return Render();
    } catch (const Interrupted&) {
        // Thrown where a wait ends outside the block loop, such as the one for the input's header.
        return Outcome::interrupted;
    } catch (const ReaderClosed&) {
        return Outcome::readerClosed;
    }
}

Renderer::Outcome Renderer::Render()
{
    InputFile input(settings.input, settings.rawInput);
    std::unique_ptr<CompositeOutput> output;
    if (settings.output == "-")
        output = std::make_unique<CompositeStream>(settings, input.Identity());
    else
        output = std::make_unique<CompositeFile>(settings, input.Identity());
    StereoSource source(input, stream::sampleRate);

    const auto path = std::make_unique<Multiplexer>();
    SetUpPath(*path, settings);
    path->SwitchOn(settings.stereo, settings.preEmphasis);
    if (settings.rds) {
        path->SetUpRds(settings.rdsContent);
        if (settings.rdsStart)
            path->SetRdsClock(*settings.rdsStart);
    }

    // A stream has 0 frames here, hence 0 seconds and no progress bar; 480000 frames at 48000 Hz
    // make 10 seconds, enough for one.
    const double seconds = static_cast<double>(input.Frames()) / input.Rate();
    cli::ProgressBar progress(!settings.quiet && seconds > progressSeconds, seconds);
    std::vector<double> composite(2 * stream::blockFrames);
    for (;;) {
        const std::span<double> block = source.Next();
        // Must come before the test for an empty block: a signal also cuts reads short, and the
        // output would be finished as if the input had ended.
        if (cli::StopSignals::Caught())
            return Outcome::interrupted;
        if (block.empty())
            break;
        path->Update(block.data(), composite.data(), static_cast<int>(block.size()));
        // The block interleaves two channels: 200 samples count as 100 frames here.
        output->Write(composite.data(), block.size() / 2);
        progress.Show(source.Progress());
    }
    output->Finish();
    progress.Finish();
    // FramesRead counts frames of the input before any rate conversion, so it compares directly
    // with the header's figure.
    if (const auto announced = input.AnnouncedFrames(); announced && source.FramesRead() < *announced)
        std::fprintf(stderr, "tarnex-render: warning: %s ended early, after %lld of the %lld frames its header announces\n",
                     input.Name().c_str(), static_cast<long long>(source.FramesRead()),
                     static_cast<long long>(*announced));
    // In 16-bit stereo a frame takes 4 bytes, so 1003 bytes make 250 frames and leave 3.
    if (const sf_count_t partial = input.PartialFrameBytes(); partial > 0)
        std::fprintf(stderr,
                     "tarnex-render: warning: %s ended within a frame: its last %lld bytes, less than the %d of a "
                     "frame, are not rendered\n",
                     input.Name().c_str(), static_cast<long long>(partial), input.FrameBytes());
    return Outcome::complete;
}
