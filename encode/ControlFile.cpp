// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlFile.h"

#include "encode/ExactMode.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The inode a descriptor holds, by a name that leads to it and nothing else.
std::string Through(const FileDescriptor& held)
{
    return "/proc/self/fd/" + std::to_string(held.Get());
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a program holds the FIFO's lock, as a live channel does. The
// FIFO is opened through the descriptor that holds it, so the lock tried
// is on that very inode.
bool FifoServed(const std::string& path, const FileDescriptor& existing)
{
    const FileDescriptor probe(open(Through(existing).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!probe.Valid())
        throw ControlError(path + ": " + std::strerror(errno));
    if (flock(probe.Get(), LOCK_EX | LOCK_NB) == 0)
        return false;
    if (errno == EWOULDBLOCK)
        return true;
    throw ControlError(path + ": " + std::strerror(errno));
}

// Whether a program still listens on the socket: a connection to a socket
// whose listener is gone is refused. The connection goes through the
// descriptor that holds it, so it reaches that very socket.
bool SocketServed(const std::string& path, const FileDescriptor& existing)
{
    const FileDescriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.Valid())
        throw ControlError(path + ": " + std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Through(existing).c_str(), sizeof address.sun_path - 1);
    if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno == ECONNREFUSED)
        return false;
    throw ControlError(path + ": " + std::strerror(errno));
}

}

ControlFile::ControlFile(std::string path_, Kind kind) : path(std::move(path_)), kind(kind)
{
    const FileDescriptor existing(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!existing.Valid()) {
        if (errno == ENOENT)
            return;
        throw ControlError(path + ": " + std::strerror(errno));
    }
    struct stat found{};
    if (fstat(existing.Get(), &found) != 0)
        throw ControlError(path + ": " + std::strerror(errno));
    const bool fifo = kind == Kind::fifo;
    const char* const what = fifo ? "FIFO" : "socket";
    if (fifo ? !S_ISFIFO(found.st_mode) : !S_ISSOCK(found.st_mode))
        throw ControlError(path + ": exists and is not a " + what + "; not replaced");
    if (found.st_uid != geteuid())
        throw ControlError(path + ": a " + std::string(what) + " of another user; not replaced");
    if (fifo ? FifoServed(path, existing) : SocketServed(path, existing))
        throw ControlError(path + ": in use by another program");
    // Removed only while the path still names the stale entry checked.
    struct stat now{};
    if (lstat(path.c_str(), &now) != 0 || !SameInode(now, found))
        throw ControlError(path + ": changed while it was checked; not replaced");
    if (unlink(path.c_str()) != 0)
        throw ControlError(path + ": cannot remove the stale " + what + ": " + std::strerror(errno));
}

void ControlFile::MakeFifo(mode_t mode)
{
    {
        const ExactMode exact(mode);
        if (mkfifo(path.c_str(), mode) != 0)
            throw ControlError(path + ": cannot create the FIFO: " + std::strerror(errno));
    }
    Hold(mode);
    lock = Reopen(O_RDONLY | O_NONBLOCK);
    if (!lock.Valid() || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        throw ControlError(path + ": cannot lock the FIFO: " + std::strerror(errno));
}

void ControlFile::BindSocket(int socket, mode_t mode)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        throw ControlError(path + ": too long for a socket's name");
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    {
        const ExactMode exact(mode);
        if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw ControlError(path + ": cannot create the socket: " + std::strerror(errno));
    }
    Hold(mode);
}

void ControlFile::Hold(mode_t mode)
{
    FileDescriptor entry(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found{};
    if (!entry.Valid() || fstat(entry.Get(), &found) != 0)
        throw ControlError(path + ": gone as soon as it was made: " + std::strerror(errno));
    // Between the making and the opening, another user may have put an
    // entry of their own at the path, or linked ours elsewhere as well.
    const bool kindRight = kind == Kind::fifo ? S_ISFIFO(found.st_mode) : S_ISSOCK(found.st_mode);
    if (!kindRight || found.st_uid != geteuid() || found.st_nlink != 1)
        throw ControlError(path + ": replaced by another file as it was made; not used");
    made = std::move(entry);
    // A default ACL of the directory overrides the umask; the mode is then
    // set on the inode held, never by the name.
    if ((found.st_mode & 07777) != mode && chmod(Through(made).c_str(), mode) != 0)
        throw ControlError(path + ": cannot set its mode: " + std::strerror(errno));
}

FileDescriptor ControlFile::Reopen(int flags) const
{
    return FileDescriptor(open(Through(made).c_str(), flags | O_CLOEXEC));
}

ControlFile::~ControlFile()
{
    struct stat held{}, now{};
    if (made.Valid() && fstat(made.Get(), &held) == 0 && lstat(path.c_str(), &now) == 0 && SameInode(now, held))
        unlink(path.c_str());
}
