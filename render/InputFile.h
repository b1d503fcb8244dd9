// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "render/CommandLine.h"
#include "render/PipeReader.h"
#include "soundfile/SoundFileInput.h"

// The audio to render, opened through libsndfile: the file at a path, or
// standard input for "-"; mono or stereo, at any rate from lowestInputRate
// to highestInputRate, read as doubles at full scale ±1.0 in its own
// channel layout. Headerless samples are read as raw says.
//
// A regular file is read as a file. Anything else (a pipe, a FIFO, a
// socket, a character device) is read as a stream, through a PipeReader:
// block by block as the data come, never more than a block ahead, with no
// length known in advance. A FIFO is opened without waiting for a writer;
// the first read waits for one. A WAV stream whose header says its length
// is unknown is read to its end: libsndfile stops where the size field
// would have the data end, 4 GiB in, and the frames after that are read on
// as headerless ones in the same format.
//
// Refused as SoundFileInput refuses (a path that cannot be opened, a
// directory, a terminal) and with a RenderError: what libsndfile does not
// take for audio (a header with an impossible sample rate explained as such)
// and more than two channels. Interrupted is thrown when a signal ends the
// wait for the header.
class InputFile {
public:
    InputFile(const std::string& path, const std::optional<RawInput>& raw);

    // The path, or "standard input".
    const std::string& Name() const { return file.Name(); }
    int Rate() const { return info.samplerate; }
    int Channels() const { return info.channels; }
    // 0 when not known in advance (a stream).
    sf_count_t Frames() const;
    // What the header announces, where it gives a length: the frames it
    // says follow. A file cut short holds fewer.
    std::optional<sf_count_t> AnnouncedFrames() const { return announced; }
    // Device and inode, to recognise the file under any other name.
    const struct stat& Identity() const { return file.Identity(); }
    // Once headerless samples have been read to their end: the bytes after
    // the last whole frame, which make no frame and are not rendered (0 for
    // an input with a header, or one that ended on a frame).
    sf_count_t PartialFrameBytes() const;
    // Bytes a frame takes in headerless samples.
    int FrameBytes() const;

    // Up to count frames into frames (count × Channels() doubles); fewer
    // only at the end of the input, or once a signal has been caught
    // (cli::StopSignals::Caught).
    sf_count_t Read(double* frames, sf_count_t count);

private:
    void ReadOnHeaderless();

    std::unique_ptr<PipeReader> stream;   // for an input that is no regular file; outlives file's handle
    SoundFileInput file;
    SF_INFO info{};
    std::optional<sf_count_t> announced;
    bool readsOn = false;          // a WAV stream of unknown length, read to its end
    bool headerlessSamples = false;  // raw samples, or a WAV stream read on past 4 GiB
    sf_count_t fileBytes = 0;      // of a regular file, from where it was opened
    sf_count_t delivered = 0;      // frames read through the current SNDFILE
};
