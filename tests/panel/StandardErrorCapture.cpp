// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardErrorCapture.h"

#include <iostream>

#include <unistd.h>

// Points descriptor 2 at a temporary file and keeps a duplicate of the old target, which finish()
// puts back before reading the file.
StandardErrorCapture::StandardErrorCapture()
    : file(std::tmpfile())
{
    std::cerr.flush();
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture()
{
    finish();
    std::fclose(file);
}

std::string StandardErrorCapture::finish()
{
    // A negative descriptor marks a finished capture, so the destructor's call then does nothing.
    if (saved < 0)
        return {};
    std::cerr.flush();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;

    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}
