#include "render/Renderer.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "StreamFormat.h"
#include "encoder/Multiplexer.h"
#include "render/CompositeFile.h"
#include "render/InputFile.h"
#include "render/Interruption.h"
#include "render/ProgressBar.h"
#include "render/StereoSource.h"

bool Renderer::Run()
{
    InputFile input(settings.input);
    CompositeFile output(settings.output, settings.format, settings.channels, settings.force, input.Identity());
    StereoSource source(input, stream::sampleRate);

    const auto path = std::make_unique<Multiplexer>();
    path->SwitchOn(settings.stereo, settings.preEmphasis);

    const double seconds = static_cast<double>(input.Frames()) / input.Rate();
    ProgressBar progress(!settings.quiet && isatty(STDERR_FILENO) == 1 && seconds > progressSeconds, seconds);
    std::vector<double> composite(2 * StereoSource::blockFrames);
    for (;;) {
        if (Interruption::Caught())
            return false;
        const std::span<double> block = source.Next();
        if (block.empty())
            break;
        path->Update(block.data(), composite.data(), static_cast<int>(block.size()));
        output.Write(composite.data(), block.size() / 2);
        progress.Show(source.Progress());
    }
    output.Commit();
    progress.Finish();
    return true;
}
