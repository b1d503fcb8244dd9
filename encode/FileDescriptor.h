// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <utility>

// An open file descriptor, closed when its owner goes; -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over closing the descriptor; any negative value counts as holding none.
    explicit FileDescriptor(int descriptor) : descriptor(descriptor) {}
    // Leaves -1 behind, so that only the new owner closes the descriptor.
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
    // The two swap, so what this object held before is closed when `other` goes.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(descriptor, other.descriptor);
        return *this;
    }
    ~FileDescriptor()
    {
        if (descriptor >= 0)
            close(descriptor);
    }

    int Get() const { return descriptor; }
    bool Valid() const { return descriptor >= 0; }

private:
    int descriptor = -1;
};
