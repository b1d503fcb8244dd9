// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsTextAssembler.h"

#include <algorithm>

namespace receiver {

namespace {

// Keeps a text's characters and, beside them, one flag per position that tells whether it arrived
// in the present round. Receive fills both, and TakeComplete copies the text out once no flag
// before its end is missing, then starts the next round. A new round clears only the flags.
constexpr std::uint8_t endOfText = 0x0D;

}

RdsTextAssembler::RdsTextAssembler(int capacity)
    : codes(static_cast<std::size_t>(capacity), ' '), received(static_cast<std::size_t>(capacity), false), length(capacity)
{
}

void RdsTextAssembler::Receive(int position, std::span<const std::uint8_t> characters, int textLength)
{
    // Positions of a text of another length don't fit this one, so nothing of it is kept.
    if (textLength != length) {
        Clear();
        length = textLength;
    }
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto at = static_cast<std::size_t>(position) + i;
        if (at < static_cast<std::size_t>(length)) {
            codes[at] = characters[i];
            received[at] = true;
        }
    }
}

void RdsTextAssembler::StartRound()
{
    std::fill(received.begin(), received.end(), false);
}

void RdsTextAssembler::Clear()
{
    StartRound();
    std::fill(codes.begin(), codes.end(), ' ');
}

std::optional<std::vector<std::uint8_t>> RdsTextAssembler::TakeComplete()
{
    auto end = static_cast<std::size_t>(length);
    for (std::size_t i = 0; i < end; ++i) {
        if (!received[i])
            return std::nullopt;
        // Shortens the loop itself: with the mark at 10, positions from 11 on need not have
        // arrived.
        if (codes[i] == endOfText)
            end = i;
    }
    StartRound();
    return std::vector<std::uint8_t>(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(end));
}

}
