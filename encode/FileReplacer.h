// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "encode/FileDescriptor.h"

// Replaces one file's contents whole, on a thread of its own, so that the
// caller never waits for the disk: each new text goes into a temporary file
// beside the file, created with mode 0600, written, flushed to the disk,
// renamed over the file, and the directory flushed too, so that after a
// crash the file holds either the old text or the new one. The directory
// is opened once and every step is taken through it. A text handed over
// while an earlier one is still being written replaces that one if it has
// not started yet: only the latest is written.
class FileReplacer {
public:
    // Opens the file's directory; throws std::runtime_error when it cannot.
    explicit FileReplacer(const std::string& path);
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;
    // Writes what is still pending, then ends the thread.
    ~FileReplacer();

    // The directory, for reading the file through it, and the file's name.
    int Directory() const { return directory.Get(); }
    const std::string& Name() const { return name; }

    // Hands the text over; returns at once.
    void Replace(std::string text);
    // The reason the last write failed, once; none when it did not.
    std::optional<std::string> Failure();
    // Waits until nothing is pending or being written (for the tests).
    void Flush();

private:
    void Work();
    // The reason, or none when the text is the file's now.
    std::optional<std::string> Write(const std::string& text) const;

    std::string path;
    std::string name;
    FileDescriptor directory;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::optional<std::string> pending;
    bool writing = false;
    bool stopping = false;
    std::optional<std::string> failure;
    std::thread worker;
};
