// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <memory>

#include "render/CompositeOutput.h"
#include "render/PipeWriter.h"

// The composite on standard output ("-" as OUTPUT), each block written out
// as soon as it is rendered, with no temporary file:
// - raw: headerless samples, little-endian, the form SDR tools read;
// - otherwise a WAV. Where standard output cannot seek (a pipe), its
//   header says that the length is unknown (WaveStreamHeader). Standard
//   output redirected to a regular file from its start gets the complete
//   header that a CompositeFile has.
//
// Refused with a RenderError: a closed standard output, a terminal, the
// input file itself, and every failed write. A reader that closes its end
// of the pipe throws ReaderClosed; a signal that ends a wait for the
// reader, Interrupted.
class CompositeStream : public CompositeOutput {
public:
    CompositeStream(const RenderSettings& settings, const struct stat& input);

    void Finish() override;

private:
    [[noreturn]] void Fail(const std::string& reason) const override;

    std::unique_ptr<PipeWriter> pipe;   // none where a regular file takes the WAV
};
