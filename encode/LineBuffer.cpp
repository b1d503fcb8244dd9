// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/LineBuffer.h"

void LineBuffer::Add(std::string_view bytes, const Deliver& deliver)
{
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        if (!dropping) {
            // One byte over the longest is kept while it may be the carriage
            // return of a CRLF; any byte beyond makes the line too long.
            pending.append(part.substr(0, longest + 2 - pending.size()));
            if (pending.size() > longest + 1 || (pending.size() == longest + 1 && pending.back() != '\r')) {
                pending.resize(longest);
                deliver(pending, true);
                pending.clear();
                dropping = true;
            }
        }
        if (end == std::string_view::npos)
            return;
        if (dropping)
            dropping = false;
        else
            Finish(deliver);
        bytes.remove_prefix(end + 1);
    }
}

void LineBuffer::End(const Deliver& deliver)
{
    if (!dropping && !pending.empty())
        Finish(deliver);
    pending.clear();
    dropping = false;
}

std::string LineBuffer::Abandon()
{
    std::string line = dropping ? std::string() : std::move(pending);
    pending.clear();
    dropping = false;
    return line;
}

void LineBuffer::Finish(const Deliver& deliver)
{
    // Takes off the '\r' of a line that ended in "\r\n".
    if (!pending.empty() && pending.back() == '\r')
        pending.pop_back();
    deliver(pending, false);
    pending.clear();
}
