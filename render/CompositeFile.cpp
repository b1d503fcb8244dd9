// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/CompositeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "render/RenderError.h"
#include "soundfile/SoundFileInput.h"

namespace {

// The file Finish writes: OUTPUT itself, or where its links lead when it
// exists; checked against the input and against replacing without force.
std::string Target(const std::string& output, bool force, const struct stat& input)
{
    struct stat existing{};
    if (stat(output.c_str(), &existing) == 0) {
        // Compared before force is looked at, so that --force cannot replace the input through
        // another name or a link.
        if (SoundFileInput::SameFile(existing, input))
            throw RenderError(output + " is the input file; it is never overwritten");
        if (!S_ISREG(existing.st_mode))
            throw RenderError(output + " exists and is not a regular file");
        if (!force)
            throw RenderError(output + " exists; --force replaces it");
        // A rename would replace a symbolic link itself, so the file behind it becomes the target
        // and the link stays. realpath allocates its result, hence free as the deleter.
        const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(output.c_str(), nullptr), &std::free);
        if (!resolved)
            throw RenderError("cannot write " + output + ": " + std::strerror(errno));
        return resolved.get();
    }
    if (errno != ENOENT)
        throw RenderError("cannot write " + output + ": " + std::strerror(errno));
    // A link that leads nowhere exists as a name all the same.
    if (!force && lstat(output.c_str(), &existing) == 0)
        throw RenderError(output + " exists; --force replaces it");
    return output;
}

}

CompositeFile::CompositeFile(const RenderSettings& settings, const struct stat& input)
    : CompositeOutput(settings.output, settings.channels),
      target(Target(settings.output, settings.force, input)),
      force(settings.force)
{
    const std::size_t slash = target.rfind('/');
    directory = slash == std::string::npos ? "." : target.substr(0, slash);
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        Fail(std::strerror(EISDIR));
    // An unnamed file, which goes with the descriptor whatever ends the
    // program, gets its name only once complete; where the file system or
    // /proc cannot give one, a hidden temporary name instead. Either takes
    // the usual permissions (0666 less the umask) from the start.
    descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (descriptor >= 0 && access("/proc/self/fd", X_OK) != 0) {
        close(descriptor);
        descriptor = -1;
        errno = EOPNOTSUPP;
    }
    if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        Fail(std::strerror(errno));
    if (descriptor < 0)
        OpenHidden();
    SF_INFO info = Format(settings.rawOutput ? SF_FORMAT_RAW : SF_FORMAT_RF64, settings.format);
    errno = 0;
    sound = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!sound) {
        const std::string reason = errno != 0 ? std::strerror(errno) : sf_strerror(nullptr);
        Discard();
        Fail(reason);
    }
    sf_command(sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

CompositeFile::~CompositeFile()
{
    Discard();
}

void CompositeFile::OpenHidden()
{
    std::string pattern = directory + "/." + name + ".XXXXXX";
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        Fail(std::strerror(errno));
    temporary = pattern;
    // mkostemp makes the file private; the result gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(descriptor, 0666 & ~mask) != 0) {
        const std::string reason = std::strerror(errno);
        Discard();
        Fail(reason);
    }
}

void CompositeFile::Discard()
{
    // libsndfile goes first, as closing it may still write through the descriptor.
    Close();
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    if (!temporary.empty())
        unlink(temporary.c_str());
    temporary.clear();
}

void CompositeFile::Finish()
{
    if (const int closed = Close(); closed != SF_ERR_NO_ERROR)
        Fail(sf_error_number(closed));
    // A full disk may show only when the data reach it.
    if (fsync(descriptor) != 0)
        Fail(std::strerror(errno));
    if (temporary.empty())
        NameUnnamed();
    if (close(std::exchange(descriptor, -1)) != 0)
        Fail(std::strerror(errno));
    if (!temporary.empty())
        MoveIntoPlace();
}

void CompositeFile::NameUnnamed()
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    if (!force) {
        // Refused at once where the name has come into being meanwhile.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno == EEXIST)
            throw RenderError(shownName + " exists; --force replaces it");
        Fail(std::strerror(errno));
    }
    // A link cannot replace: a hidden name first, renamed over the old file.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        const std::string hidden = directory + "/." + name + suffix;
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary = hidden;
            return;
        }
        if (errno != EEXIST)
            Fail(std::strerror(errno));
    }
    Fail(std::strerror(EEXIST));
}

void CompositeFile::MoveIntoPlace()
{
    int moved = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), force ? 0 : RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL && !force) {
        // A file system that cannot refuse atomically: check, then rename.
        struct stat existing{};
        if (lstat(target.c_str(), &existing) == 0)
            errno = EEXIST;
        else
            moved = rename(temporary.c_str(), target.c_str());
    }
    if (moved != 0) {
        if (errno == EEXIST)
            throw RenderError(shownName + " exists; --force replaces it");
        Fail(std::strerror(errno));
    }
    temporary.clear();
}
