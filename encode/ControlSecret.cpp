// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlSecret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "encode/ControlFile.h"
#include "encode/FileDescriptor.h"

namespace {

// Loads a shared secret from a file and compares candidates with it. Read opens the file once and
// makes its checks on that descriptor, so the file checked is the one read; then it trims the
// first line and enforces the length limit. Matches works on the text Read stored. Each failure in
// Read is thrown as a ControlError that begins with the path.
constexpr std::size_t longest = 256;

}

ControlSecret ControlSecret::Read(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the check
    // for a regular file then refuses.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid())
        throw ControlError(path + ": cannot read the secret: " + std::strerror(errno));
    struct stat found{};
    if (fstat(file.Get(), &found) != 0)
        throw ControlError(path + ": " + std::strerror(errno));
    if (!S_ISREG(found.st_mode))
        throw ControlError(path + ": the secret file is not a regular file");
    // Any bit for group or others is enough: 0640 leaves 0040 and is refused, 0600 leaves nothing.
    if ((found.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(found.st_mode & 07777));
        throw ControlError(path + ": the secret file may be read by others (mode " + mode + "); chmod 600 it");
    }
    // Two bytes over the limit make room for a 256-byte secret with its CR and LF.
    char bytes[longest + 2];
    const ssize_t count = read(file.Get(), bytes, sizeof bytes);
    if (count < 0)
        throw ControlError(path + ": " + std::strerror(errno));
    std::string_view content(bytes, static_cast<std::size_t>(count));
    content = content.substr(0, content.find('\n'));
    if (content.ends_with('\r'))
        content.remove_suffix(1);
    // A line of blanks alone gives npos, which substr would answer with an exception, so it
    // becomes the empty text refused below.
    const std::size_t first = content.find_first_not_of(" \t");
    content = first == std::string_view::npos ? std::string_view{}
                                              : content.substr(first, content.find_last_not_of(" \t") - first + 1);
    if (content.empty())
        throw ControlError(path + ": the secret file's first line is empty");
    if (content.size() > longest)
        throw ControlError(path + ": the secret is longer than " + std::to_string(longest) + " bytes");
    ControlSecret secret;
    secret.text = std::string(content);
    return secret;
}

bool ControlSecret::Matches(std::string_view given) const
{
    // Every byte of the given text is compared, against the secret's or
    // against itself past its end, and the differences gathered, so that
    // the time says nothing of how much of it was right.
    unsigned difference = given.size() == text.size() ? 0 : 1;
    // Past the secret's end the expected byte is the given one with all bits flipped, so the XOR
    // yields 0xff there, not a match.
    for (std::size_t i = 0; i < given.size(); ++i) {
        const unsigned char expected = static_cast<unsigned char>(i < text.size() ? text[i] : given[i] ^ 0xff);
        difference |= static_cast<unsigned char>(given[i]) ^ expected;
    }
    // A default-made object has an empty text, which an empty `given` would otherwise equal.
    return difference == 0 && !given.empty();
}
