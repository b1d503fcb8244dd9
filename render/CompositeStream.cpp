// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/CompositeStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/StopSignals.h"
#include "render/RenderError.h"
#include "render/WaveStreamHeader.h"
#include "soundfile/SoundFileInput.h"

// Chooses between two ways to standard output: libsndfile on the descriptor itself, for a WAV into
// a regular file written from its start, or libsndfile through a PipeWriter for everything else.
// The presence of the pipe member records the choice, and Finish and Fail go by it. Checks of the
// output come before the first byte is written.
CompositeStream::CompositeStream(const RenderSettings& settings, const struct stat& input)
    : CompositeOutput("standard output", settings.channels)
{
    struct stat output{};
    if (fstat(STDOUT_FILENO, &output) != 0)
        Fail(std::strerror(errno));
    if (isatty(STDOUT_FILENO))
        throw RenderError("standard output is a terminal; send the composite to a pipe or a file");
    if (SoundFileInput::SameFile(output, input))
        throw RenderError("standard output is the input file; it is never overwritten");

    // The final header is written by going back to the start once the length is known. Appending
    // would put it at the end, and an offset above 0 means that the file already holds something
    // before the WAV.
    const bool wholeFile = S_ISREG(output.st_mode) && (fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) == 0 &&
                           lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0;
    if (wholeFile && !settings.rawOutput) {
        SF_INFO info = Format(SF_FORMAT_RF64, settings.format);
        errno = 0;
        sound = sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE);
        if (!sound)
            Fail(errno != 0 ? std::strerror(errno) : sf_strerror(nullptr));
        sf_command(sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        return;
    }

    pipe = std::make_unique<PipeWriter>(STDOUT_FILENO);
    SF_INFO info = Format(SF_FORMAT_RAW, settings.format);
    if (!settings.rawOutput) {
        // libsndfile is opened for raw samples on this path, so the header has to be written by
        // hand, before any of them.
        const auto header = WaveStreamHeader(info);
        if (!pipe->Write(header.data(), header.size()))
            Fail(std::strerror(pipe->Error()));
    }
    sound = sf_open_virtual(PipeWriter::Callbacks(), SFM_WRITE, &info, pipe.get());
    if (!sound)
        Fail(sf_strerror(nullptr));
}

void CompositeStream::Finish()
{
    if (const int closed = Close(); closed != SF_ERR_NO_ERROR)
        Fail(sf_error_number(closed));
    // A full disk may show only when the data reach it.
    if (!pipe && fsync(STDOUT_FILENO) != 0)
        Fail(std::strerror(errno));
}

void CompositeStream::Fail(const std::string& reason) const
{
    // Asked first, because a signal can itself make the write fail, and would then be reported as
    // an ordinary error.
    if (cli::StopSignals::Caught())
        throw Interrupted();
    if (pipe && pipe->Error() == EPIPE)
        throw ReaderClosed();
    // The writer's own errno is preferred, as libsndfile sees only that its callback fell short.
    CompositeOutput::Fail(pipe && pipe->Error() != 0 ? std::strerror(pipe->Error()) : reason);
}
