#include "render/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "render/RenderError.h"

InputFile::InputFile(const std::string& path) : path(path)
{
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw RenderError("cannot open " + path + ": " + std::strerror(errno));
    try {
        if (fstat(descriptor, &identity) != 0)
            throw RenderError("cannot open " + path + ": " + std::strerror(errno));
        if (S_ISDIR(identity.st_mode))
            throw RenderError("cannot read " + path + ": " + std::strerror(EISDIR));
        sound = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
        if (!sound)
            throw RenderError(path + " is not an audio file that libsndfile reads (" + sf_strerror(nullptr) + ")");
        if (info.channels > 2)
            throw RenderError(path + " has " + std::to_string(info.channels) +
                              " channels; only mono and stereo files can be rendered");
    } catch (...) {
        if (sound)
            sf_close(sound);
        close(descriptor);
        throw;
    }
}

InputFile::~InputFile()
{
    sf_close(sound);
    close(descriptor);
}

sf_count_t InputFile::Frames() const
{
    return info.frames == std::numeric_limits<sf_count_t>::max() ? 0 : info.frames;
}

sf_count_t InputFile::Read(double* frames, sf_count_t count)
{
    const sf_count_t got = sf_readf_double(sound, frames, count);
    if (got < count && sf_error(sound) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read " + path + ": " + sf_strerror(sound));
    return got;
}
