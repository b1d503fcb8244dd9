// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <string>
#include <utility>
#include <vector>

#include "render/CommandLine.h"

// The rendered composite on its way out, through libsndfile, at 192000
// frames/s in the chosen sample format, on one or two channels that carry
// the same value. A CompositeFile writes a named OUTPUT, a CompositeStream
// standard output; each opens the SNDFILE that Write fills.
class CompositeOutput {
public:
    CompositeOutput(const CompositeOutput&) = delete;
    CompositeOutput& operator=(const CompositeOutput&) = delete;
    virtual ~CompositeOutput();

    // frames interleaved pairs as the multiplexer writes them, both samples
    // of a pair the same composite value. Throws a RenderError.
    void Write(const double* pairs, std::size_t frames);
    // Once the last block is written: the output is complete.
    virtual void Finish() = 0;

protected:
    // shownName: the output in messages.
    CompositeOutput(std::string shownName, int channels) : shownName(std::move(shownName)), channels(channels) {}

    // What libsndfile is asked to write: container (a major format, such
    // as SF_FORMAT_RF64) with the sample format, on the channels.
    SF_INFO Format(int container, OutputFormat format) const;
    // Closes the SNDFILE: libsndfile's error number, SF_ERR_NO_ERROR when
    // it completed the output.
    int Close();
    // Throws the RenderError "cannot write OUTPUT: reason". A stream first
    // looks for a signal or a reader that went away.
    [[noreturn]] virtual void Fail(const std::string& reason) const;

    const std::string shownName;
    const int channels;
    SNDFILE* sound = nullptr;

private:
    std::vector<double> mono;
};
