// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace receiver {

// Gathers a text sent in segments (PS, RadioText, PTYN) and hands it out
// only whole: when every character up to the end (0x0D or the full length)
// has arrived since the last whole text. The first segment starts a new
// round, so that a text changed between rounds never comes out half old,
// half new; Clear, on an A/B toggle, forgets everything received.
class RdsTextAssembler {
public:
    // capacity: characters at most, ≤ 64.
    explicit RdsTextAssembler(int capacity);

    // The characters of a segment, the first at `position`, within `length`
    // (the text's full length in this version: 64 for 2A, 32 for 2B).
    void Receive(int position, std::span<const std::uint8_t> characters, int length);
    void StartRound();
    void Clear();

    // The text without its end mark, once it is whole; then a new round begins.
    std::optional<std::vector<std::uint8_t>> TakeComplete();

private:
    std::vector<std::uint8_t> codes;
    std::vector<bool> received;
    int length;
};

}
