// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <string>

// A sound file or stream for libsndfile to read, and the wording of what goes
// wrong with one: the path opened read-only ("-": standard input, left open
// at the end), a directory and a terminal refused at once (std::runtime_error,
// the message the whole diagnostic), then Open. Closed with the object.
class SoundFileInput {
public:
    // flags: more for open(2), cleared once open (O_NONBLOCK: a FIFO without a
    // writer does not keep the open waiting).
    SoundFileInput(const std::string& path, int flags);
    SoundFileInput(const SoundFileInput&) = delete;
    SoundFileInput& operator=(const SoundFileInput&) = delete;
    ~SoundFileInput();

    // The path, or "standard input".
    const std::string& Name() const { return name; }
    int Descriptor() const { return descriptor; }
    // Device and inode, to recognise the file under any other name.
    const struct stat& Identity() const { return identity; }
    // Whether a and b are one file, under whatever names.
    static bool SameFile(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    bool Regular() const { return S_ISREG(identity.st_mode); }

    // libsndfile's handle on the descriptor, as a file or through io with
    // user data, replacing the one before; false when refused (NotSound).
    bool Open(SF_INFO& info, SF_VIRTUAL_IO* io = nullptr, void* user = nullptr);
    SNDFILE* Sound() const { return sound; }
    // After a refused Open, why, for a program that USEs sound at lowestRate
    // and above: "NAME has a sample rate of R Hz in its header; only
    // LOWEST to 2147483647 Hz can be USE" where the header's rate is one
    // that libsndfile's int cannot be (0, or above 2^31 - 1: it then says
    // only "SF_INFO struct incomplete"), otherwise "NAME is not an audio
    // file that libsndfile reads (why)".
    std::string NotSound(int lowestRate, const char* use) const;
    // Throws "cannot read NAME: reason".
    [[noreturn]] void ReadFailed(const std::string& reason) const;

private:
    std::string name;
    int descriptor = -1;
    bool owned = false;
    struct stat identity{};
    SNDFILE* sound = nullptr;
};
