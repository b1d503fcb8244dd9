// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Splits the bytes of one control connection into lines. A line ends at a
// newline (a carriage return before it is dropped), or at the end of the
// input when the writer leaves a last line without one. A line longer than
// `longest` bytes, not counting its newline or the carriage return before
// it, is not delivered: its start is reported once as too long and the rest
// of it up to the newline is dropped, so that the line after it is read as
// it was meant. At most `longest` + 1 bytes are ever held.
class LineBuffer {
public:
    // line: the text without its end; tooLong: the line was cut short and
    // `line` holds only its beginning, for the report.
    using Deliver = std::function<void(std::string_view line, bool tooLong)>;

    explicit LineBuffer(std::size_t longest) : longest(longest) {}

    void Add(std::string_view bytes, const Deliver& deliver);
    // The writer is done: a pending last line is delivered.
    void End(const Deliver& deliver);
    // The writer is gone and its last line is not to be trusted: that line
    // is returned (empty when none, or when it was already reported as too
    // long) instead of delivered, and the next byte starts a new line.
    std::string Abandon();
    // Whether a line has begun and not yet ended.
    bool Partial() const { return dropping || !pending.empty(); }

private:
    void Finish(const Deliver& deliver);

    std::size_t longest;
    std::string pending;
    bool dropping = false;
};
