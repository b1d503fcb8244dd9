// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Whether a program still reads the FIFO: opening it to write without
// blocking fails with ENXIO when no one has it open for reading.
bool FifoServed(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        close(descriptor);
        return true;
    }
    if (errno == ENXIO)
        return false;
    throw ControlError(path + ": " + std::strerror(errno));
}

// Whether a program still listens on the socket: a connection to a socket
// whose listener is gone is refused.
bool SocketServed(const std::string& path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw ControlError(path + ": " + std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int result = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(descriptor);
    if (result == 0)
        return true;
    if (error == ECONNREFUSED)
        return false;
    throw ControlError(path + ": " + std::strerror(error));
}

}

ControlFile::ControlFile(std::string path_, Kind kind) : path(std::move(path_))
{
    struct stat existing{};
    if (lstat(path.c_str(), &existing) != 0) {
        if (errno == ENOENT)
            return;
        throw ControlError(path + ": " + std::strerror(errno));
    }
    const bool fifo = kind == Kind::fifo;
    if (fifo ? !S_ISFIFO(existing.st_mode) : !S_ISSOCK(existing.st_mode))
        throw ControlError(path + ": exists and is not a " + (fifo ? "FIFO" : "socket") + "; not replaced");
    if (fifo ? FifoServed(path) : SocketServed(path))
        throw ControlError(path + ": in use by another program");
    if (unlink(path.c_str()) != 0)
        throw ControlError(path + ": cannot remove the stale " + (fifo ? "FIFO" : "socket") + ": " +
                           std::strerror(errno));
}

void ControlFile::Created(mode_t mode)
{
    made = FileDescriptor(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!made.Valid())
        throw ControlError(path + ": " + std::strerror(errno));
    if (fchmodat(AT_FDCWD, path.c_str(), mode, 0) != 0)
        throw ControlError(path + ": cannot set its mode: " + std::strerror(errno));
}

ControlFile::~ControlFile()
{
    struct stat held{}, now{};
    if (made.Valid() && fstat(made.Get(), &held) == 0 && lstat(path.c_str(), &now) == 0 &&
        now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        unlink(path.c_str());
}
