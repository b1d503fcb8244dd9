#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "StreamFormat.h"
#include "render/CommandLine.h"

// The rendered composite on its way to OUTPUT: a WAV at the stream's rate in
// the chosen sample format, on one or two channels, written under a hidden
// temporary name in OUTPUT's directory and renamed into place by Commit, so
// that OUTPUT either appears complete or not at all. Written as RF64 that
// falls back to a plain WAV header while the file stays below 4 GiB.
//
// Refused with a RenderError: an OUTPUT that is the input file under any
// name (even with force), an existing OUTPUT without force, an existing
// OUTPUT that is not a regular file, a directory that cannot take the file,
// and every failed write (a full disk, a file size limit). An existing OUTPUT
// reached through symbolic links is replaced where the links lead. Until
// Commit succeeds, the destructor removes the temporary file.
class CompositeFile {
public:
    static constexpr int rate = stream::sampleRate;

    CompositeFile(const std::string& output, OutputFormat format, int channels, bool force,
                  const struct stat& input);
    CompositeFile(const CompositeFile&) = delete;
    CompositeFile& operator=(const CompositeFile&) = delete;
    ~CompositeFile();

    // frames interleaved pairs as the multiplexer writes them, both samples
    // of a pair the same composite value.
    void Write(const double* pairs, std::size_t frames);
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& reason) const;
    void Discard();

    std::string shownName;   // OUTPUT as the user gave it
    std::string target;      // the file that Commit creates or replaces
    std::string temporary;
    int channels;
    bool force;
    int descriptor = -1;
    SNDFILE* sound = nullptr;
    std::vector<double> mono;
};
