#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <string>

// The audio file to render, opened through libsndfile: mono or stereo, any
// rate, read as doubles at full scale ±1.0 in the file's own channel layout.
// Refuses, with a RenderError, a path that cannot be opened, a directory, a
// file libsndfile does not take for audio and more than two channels.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    int Rate() const { return info.samplerate; }
    int Channels() const { return info.channels; }
    // 0 when the file does not say (a stream).
    sf_count_t Frames() const;
    // Device and inode, to recognise the file under any other name.
    const struct stat& Identity() const { return identity; }

    // Up to count frames into frames (count × Channels() doubles); fewer
    // only at the end of the file.
    sf_count_t Read(double* frames, sf_count_t count);

private:
    std::string path;
    int descriptor = -1;
    struct stat identity{};
    SF_INFO info{};
    SNDFILE* sound = nullptr;
};
