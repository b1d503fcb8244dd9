// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/RepeatLimit.h"

#include <algorithm>
#include <cstdio>

// Limits repeated log lines by their shape, the text with its quoted parts and numbers replaced by
// marks. Admit looks the shape up in a small table and passes or counts the line; Expired turns
// the counts of finished windows into summaries. Admit drops a finished window of the same shape
// together with its count, so Expired has to run before it for that summary to appear.
std::string RepeatLimit::Shape(std::string_view line)
{
    std::string shape;
    shape.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'') {
            // To the closing quote; a quote inside a quoted text is written
            // doubled or escaped, and either way ends up inside the mark.
            const std::size_t end = line.find('\'', i + 1);
            // The index lands on the closing quote and the loop steps past it; an unclosed quote
            // swallows the rest of the line.
            i = end == std::string_view::npos ? line.size() : end;
            shape += "'_'";
        } else if (c >= '0' && c <= '9') {
            while (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9')
                ++i;
            shape += '#';
        } else {
            shape += c;
        }
    }
    return shape;
}

bool RepeatLimit::Admit(std::string_view line, Clock::time_point now)
{
    std::string shape = Shape(line);
    const auto found = std::find_if(table.begin(), table.end(), [&](const Kind& kind) { return kind.shape == shape; });
    if (found == table.end() || now - found->since >= window) {
        if (found != table.end())
            table.erase(found);
        // This line is the first of its window, hence the 1. With a full table it passes
        // uncounted.
        if (table.size() < kinds)
            table.push_back(Kind{std::move(shape), now, 1, 0, {}});
        return true;
    }
    if (found->passed < burst) {
        ++found->passed;
        return true;
    }
    ++found->held;
    found->last = line;
    return false;
}

std::vector<std::string> RepeatLimit::Expired(Clock::time_point now)
{
    std::vector<std::string> summaries;
    std::erase_if(table, [&](const Kind& kind) {
        if (now - kind.since < window)
            return false;
        if (kind.held != 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f",
                          std::chrono::duration<double>(now - kind.since).count());
            summaries.push_back("journal: left out " + std::to_string(kind.held) + " more line" +
                                (kind.held == 1 ? "" : "s") + " like this in " + seconds + " s, the last: " +
                                kind.last);
        }
        return true;
    });
    return summaries;
}
