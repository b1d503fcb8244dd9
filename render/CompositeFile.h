// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <string>

#include "render/CompositeOutput.h"

// The composite into the file OUTPUT names: a WAV, written as RF64 that
// falls back to a plain WAV header while the file stays below 4 GiB, or
// headerless samples (raw). It is written as an unnamed file in OUTPUT's
// directory (O_TMPFILE), which nothing can leave behind, not even a kill -9
// or a crash, and named OUTPUT by Finish; where the file system cannot hold
// one, under a hidden temporary name renamed into place. OUTPUT either
// appears complete or not at all.
//
// Refused with a RenderError: an OUTPUT that is the input file under any
// name (even with force), an existing OUTPUT without force, an existing
// OUTPUT that is not a regular file, a directory that cannot take the file,
// and every failed write (a full disk, a file size limit). An existing OUTPUT
// reached through symbolic links is replaced where the links lead. Until
// Finish succeeds, the destructor removes the partial file.
class CompositeFile : public CompositeOutput {
public:
    CompositeFile(const RenderSettings& settings, const struct stat& input);
    ~CompositeFile() override;

    void Finish() override;

private:
    void OpenHidden();
    void Discard();
    // Finish's steps: the unnamed file linked at OUTPUT (without force) or
    // at a hidden name (with force), the hidden file renamed to OUTPUT.
    void NameUnnamed();
    void MoveIntoPlace();

    std::string target;      // the file that Finish creates or replaces
    std::string directory;   // target's
    std::string name;        // target's, in directory
    std::string temporary;   // the hidden name, while one is in use
    bool force;
    int descriptor = -1;
};
