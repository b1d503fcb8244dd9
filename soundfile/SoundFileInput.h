#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <string>

// A sound file or stream for libsndfile to read, and the wording of what goes
// wrong with one. The path is opened read-only, "-" being standard input
// (borrowed: it stays open); a directory and a terminal are refused at once.
// Open then gives libsndfile the descriptor. Descriptor and handle are closed
// with the object.
//
// Refusals are std::runtime_errors whose message is the whole diagnostic,
// without the program's name.
class SoundFileInput {
public:
    // flags: more for open(2), cleared once it has succeeded (O_NONBLOCK, so
    // that a FIFO without a writer does not keep the open waiting).
    SoundFileInput(const std::string& path, int flags);
    SoundFileInput(const SoundFileInput&) = delete;
    SoundFileInput& operator=(const SoundFileInput&) = delete;
    ~SoundFileInput();

    // The path, or "standard input".
    const std::string& Name() const { return name; }
    int Descriptor() const { return descriptor; }
    // Device and inode, to recognise the file under any other name.
    const struct stat& Identity() const { return identity; }
    bool Regular() const { return S_ISREG(identity.st_mode); }

    // libsndfile's reading of the descriptor, as a file, or through io with
    // user as its data; a handle it had before is closed first. False when
    // libsndfile refuses it (NotSound says why).
    bool Open(SF_INFO& info, SF_VIRTUAL_IO* io = nullptr, void* user = nullptr);
    SNDFILE* Sound() const { return sound; }
    // "NAME is not an audio file that libsndfile reads (reason)", after a
    // refused Open.
    std::string NotSound() const;
    // The frames libsndfile counts, 0 where it cannot know (a pipe).
    static sf_count_t KnownFrames(const SF_INFO& info);
    // Throws "cannot read NAME: reason".
    [[noreturn]] void ReadFailed(const std::string& reason) const;

private:
    void Close();

    std::string name;
    int descriptor = -1;
    bool owned = false;
    struct stat identity{};
    SNDFILE* sound = nullptr;
};
