// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/FileReplacer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

// Puts the newest text given to Replace into one file from a worker thread. Replace leaves the
// text in `pending` under the mutex and signals `wake`; Work takes it out, runs Write with the
// mutex free, and keeps any reason in `failure` for Failure to hand over. Flush sleeps on `idle`
// until nothing is pending or being written. The thread starts last here, once the name and the
// directory it uses are in place.
FileReplacer::FileReplacer(const std::string& path) : path(path)
{
    const std::size_t slash = path.find_last_of('/');
    // "run/state" gives "run" and "state", plain "state" gives ".", and "/state" gives "/", where
    // cutting at the slash would leave an empty directory.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw std::runtime_error("the state file " + path + " names no file");
    directory = FileDescriptor(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.Valid())
        throw std::runtime_error("cannot use the state file's directory " + dir + ": " + std::strerror(errno));
    worker = std::thread([this] { Work(); });
}

FileReplacer::~FileReplacer()
{
    {
        // Set under the mutex, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    worker.join();
}

void FileReplacer::Replace(std::string text)
{
    {
        const std::lock_guard lock(mutex);
        pending = std::move(text);
    }
    wake.notify_one();
}

std::optional<std::string> FileReplacer::Failure()
{
    const std::lock_guard lock(mutex);
    return std::exchange(failure, std::nullopt);
}

void FileReplacer::Flush()
{
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return !pending && !writing; });
}

void FileReplacer::Work()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return pending || stopping; });
        // `pending` is tested before `stopping` counts, so a text handed over just before the end
        // is still written.
        if (!pending)
            return;
        const std::string text = std::move(*pending);
        pending.reset();
        // Covers the time when `pending` is already empty but the text is not yet on disk; Flush
        // would return too early without it.
        writing = true;
        lock.unlock();
        std::optional<std::string> reason = Write(text);
        lock.lock();
        writing = false;
        if (reason)
            failure = std::move(reason);
        idle.notify_all();
    }
}

std::optional<std::string> FileReplacer::Write(const std::string& text) const
{
    const std::string temporary = "." + name + ".new";
    const auto fail = [&](const std::string& step) {
        return "cannot " + step + " " + path + ": " + std::strerror(errno);
    };
    // One left by a crash mid-write is not the file; it goes first.
    if (unlinkat(directory.Get(), temporary.c_str(), 0) != 0 && errno != ENOENT)
        return fail("clear the way for");
    const FileDescriptor file(openat(directory.Get(), temporary.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid())
        return fail("create a new");
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = write(file.Get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // unlinkat may change errno, so the cause is kept across it; a write of 0 bytes sets
            // none, and EIO stands in.
            const int error = count == 0 ? EIO : errno;
            unlinkat(directory.Get(), temporary.c_str(), 0);
            errno = error;
            return fail("write");
        }
        done += static_cast<std::size_t>(count);
    }
    // The contents reach the disk before the rename, so the name never leads to a text that a
    // crash could leave incomplete.
    if (fsync(file.Get()) != 0 || renameat(directory.Get(), temporary.c_str(), directory.Get(), name.c_str()) != 0) {
        const int error = errno;
        unlinkat(directory.Get(), temporary.c_str(), 0);
        errno = error;
        return fail("write");
    }
    if (fsync(directory.Get()) != 0)
        return fail("flush the directory of");
    return std::nullopt;
}
