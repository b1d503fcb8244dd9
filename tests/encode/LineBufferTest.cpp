// SPDX-License-Identifier: GPL-3.0-or-later
// Control lines out of a byte stream that arrives in pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/LineBuffer.h"

namespace {

struct Line {
    std::string text;
    bool tooLong;
    bool operator==(const Line&) const = default;
};

// Found by GoogleTest through the type's namespace, so a failed comparison prints the lines as
// text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << '"' << line.text << '"' << (line.tooLong ? " (too long)" : "");
}

// Feeds the pieces, then the end of the input.
std::vector<Line> Split(const std::vector<std::string>& pieces, std::size_t longest = 16)
{
    std::vector<Line> lines;
    const LineBuffer::Deliver deliver = [&](std::string_view text, bool tooLong) {
        // The text is copied because a view need not stay valid once the callback returns.
        lines.push_back({std::string(text), tooLong});
    };
    LineBuffer buffer(longest);
    for (const std::string& piece : pieces)
        buffer.Add(piece, deliver);
    // Only End() can bring out a last line that has no newline, so it follows the pieces in every
    // case.
    buffer.End(deliver);
    return lines;
}

TEST(LineBuffer, Lines)
{
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<Line> lines;
    } cases[] = {
        {"two in one piece", {"STEREO OFF\nSTATUS\n"}, {{"STEREO OFF", false}, {"STATUS", false}}},
        {"one over three pieces", {"ST", "EREO O", "FF\n"}, {{"STEREO OFF", false}}},
        {"carriage return before the newline", {"STATUS\r\n", "A\r", "\n"}, {{"STATUS", false}, {"A", false}}},
        {"a carriage return inside stays", {"A\rB\n"}, {{"A\rB", false}}},
        {"blank lines", {"\n\nA\n"}, {{"", false}, {"", false}, {"A", false}}},
        {"last line without a newline", {"A\nSTATUS"}, {{"A", false}, {"STATUS", false}}},
        {"nothing", {}, {}},
        {"exactly the longest", {"0123456789abcdef\n"}, {{"0123456789abcdef", false}}},
        {"too long, then a good line",
         {"0123456789abcdefX and more\nSTATUS\n"},
         {{"0123456789abcdef", true}, {"STATUS", false}}},
        {"too long over pieces, reported once",
         {"0123456789", "abcdefghij", "klmnop", "qrs\nA\n"},
         {{"0123456789abcdef", true}, {"A", false}}},
        {"too long at the end of the input", {"0123456789abcdefghij"}, {{"0123456789abcdef", true}}},
        // The length is counted without the line's end.
        {"the longest with CRLF", {"0123456789abcdef\r\n"}, {{"0123456789abcdef", false}}},
        {"the longest with CRLF over pieces", {"0123456789abcdef\r", "\n"}, {{"0123456789abcdef", false}}},
        {"one over the longest, then CRLF", {"0123456789abcdefX\r\n"}, {{"0123456789abcdef", true}}},
        {"a carriage return not at the end counts",
         {"0123456789abcdef\r", "X\nA\n"},
         {{"0123456789abcdef", true}, {"A", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.pieces), c.lines) << c.what;
}

TEST(LineBuffer, EndStartsAfresh)
{
    std::vector<Line> lines;
    const LineBuffer::Deliver deliver = [&](std::string_view text, bool tooLong) {
        lines.push_back({std::string(text), tooLong});
    };
    // With a limit of 4, "toolong" is cut to "tool" and marked. No newline ends it, so if End()
    // did not reset the state, "AB" would be swallowed as the rest of the overlong line.
    LineBuffer buffer(4);
    buffer.Add("toolong", deliver);
    buffer.End(deliver);
    // A new writer's first line is its own, not the rest of the last one's.
    buffer.Add("AB\n", deliver);
    EXPECT_EQ(lines, (std::vector<Line>{{"tool", true}, {"AB", false}}));
}

// A writer gone in the middle of a line: the half line is handed back, not
// delivered, and the next bytes start a line of their own.
TEST(LineBuffer, AbandonHandsBackTheHalfLine)
{
    std::vector<Line> lines;
    const LineBuffer::Deliver deliver = [&](std::string_view text, bool tooLong) {
        lines.push_back({std::string(text), tooLong});
    };
    LineBuffer buffer(8);
    EXPECT_FALSE(buffer.Partial());
    buffer.Add("A\nPS HA", deliver);
    EXPECT_TRUE(buffer.Partial());
    EXPECT_EQ(buffer.Abandon(), "PS HA");
    EXPECT_FALSE(buffer.Partial());
    buffer.Add("PS GOOD\n", deliver);
    buffer.Add("0123456789", deliver);
    EXPECT_TRUE(buffer.Partial()) << "the rest of a line too long is still to be dropped";
    EXPECT_EQ(buffer.Abandon(), "") << "already reported";
    buffer.Add("B\n", deliver);
    EXPECT_EQ(lines, (std::vector<Line>{{"A", false}, {"PS GOOD", false}, {"01234567", true}, {"B", false}}));
}

}
