// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "encode/ControlFile.h"
#include "encode/ExactMode.h"

namespace {

// Maps the --control argument to the FIFO's and the socket's paths, and owns the directory around
// them in the directory form. SocketOf builds on FifoOf, and FifoOf on Asked, so both paths follow
// from one decision. The constructor makes or adopts the directory and holds it open, and the
// destructor uses that descriptor to tell whether the path still names it.
constexpr const char* fifoName = "control";

std::string WithoutSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}

bool ControlDirectory::Asked(const std::string& given)
{
    // lstat does not follow a link, so without a trailing slash a link to a directory counts as a
    // plain FIFO path.
    struct stat found{};
    return given.ends_with('/') || (lstat(given.c_str(), &found) == 0 && S_ISDIR(found.st_mode));
}

std::string ControlDirectory::FifoOf(const std::string& given)
{
    return Asked(given) ? WithoutSlashes(given) + "/" + fifoName : given;
}

std::string ControlDirectory::SocketOf(const std::string& given)
{
    return FifoOf(given) + ".sock";
}

ControlDirectory::ControlDirectory(std::string path_, mode_t filesMode) : path(WithoutSlashes(std::move(path_)))
{
    // Search alone for those the files are open to: they reach the files,
    // and cannot list the directory or make anything in it.
    const mode_t mode = 0700 | ((filesMode & 0070) != 0 ? 0010 : 0) | ((filesMode & 0007) != 0 ? 0001 : 0);
    {
        const ExactMode exact(mode);
        if (mkdir(path.c_str(), mode) == 0)
            made = true;
        else if (errno != EEXIST)
            throw ControlError(path + ": cannot create the control directory: " + std::strerror(errno));
    }
    // The slashes are gone from path by now; with one left, O_NOFOLLOW would not stop a link at
    // its end.
    held = FileDescriptor(open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.Valid()) {
        if (errno == ENOTDIR || errno == ELOOP)
            throw ControlError(path + ": exists and is not a directory; not used");
        throw ControlError(path + ": " + std::strerror(errno));
    }
    struct stat found{};
    if (fstat(held.Get(), &found) != 0)
        throw ControlError(path + ": " + std::strerror(errno));
    if (found.st_uid != geteuid())
        throw ControlError(path + ": a directory of another user; not used");
    if ((found.st_mode & 0022) != 0)
        throw ControlError(path + ": others may write to the directory; not used");
}

ControlDirectory::~ControlDirectory()
{
    // rmdir fails on a directory that is not empty, so one with files left in it stays.
    struct stat held_{}, now{};
    if (made && fstat(held.Get(), &held_) == 0 && lstat(path.c_str(), &now) == 0 && held_.st_dev == now.st_dev &&
        held_.st_ino == now.st_ino)
        rmdir(path.c_str());
}
