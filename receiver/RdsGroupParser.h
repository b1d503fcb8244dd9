// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "receiver/RdsGroupAssembler.h"
#include "receiver/RdsReport.h"
#include "receiver/RdsTextAssembler.h"

namespace receiver {

// Interprets groups: PI from block A (and C′ of version-B groups), PTY and
// TP from every block B, and per type: 0A/0B (TA, MS, DI, PS, method-A AF
// lists), 1A (ECC), 2A/2B (RadioText), 3A (open data applications), 4A
// (clock time), 10A (PTYN), 15B (TA, MS, DI), and RadioText Plus on the
// group type its 3A announcement names. A field is taken only from the
// blocks that carry it intact (or corrected). RT+ tags belong to the
// RadioText they were sent with: a new text (A/B toggled) or a new item
// (item toggle changed) drops them, and a tag shows the characters of its
// own text, never of the one before it.
class RdsGroupParser {
public:
    void Parse(const RdsGroup& group);

    const RdsStation& Station() const { return station; }
    const std::vector<RdsTimedText>& PsHistory() const { return psHistory; }
    const std::vector<RdsTimedText>& RtHistory() const { return rtHistory; }
    const std::vector<RdsClockTime>& ClockTimes() const { return clockTimes; }
    const std::array<std::uint64_t, 32>& Groups() const { return groups; }

private:
    void SwitchesAndPs(const RdsGroup& group);
    void AlternativeFrequencies(std::uint16_t block);
    void AlternativeFrequency(std::uint8_t code);
    void Ecc(const RdsGroup& group);
    void RadioText(const RdsGroup& group, bool versionB);
    void Application(const RdsGroup& group);
    void ClockTime(const RdsGroup& group);
    void Ptyn(const RdsGroup& group);
    void RtPlus(const RdsGroup& group);
    void ResolveRtPlus();

    RdsStation station;
    std::vector<RdsTimedText> psHistory, rtHistory;
    std::vector<RdsClockTime> clockTimes;
    std::array<std::uint64_t, 32> groups{};

    RdsTextAssembler ps{8}, rt{64}, ptyn{8};
    std::optional<bool> rtAssemblyFlag, ptynFlag;
    std::vector<std::uint8_t> rtCodes;          // the last complete RadioText, as sent
    // RadioTexts told apart by their A/B flag: counted at every toggle. The
    // RT+ tags on air belong to the current one, and are resolved only in
    // rtCodes of that one, taken whole since the tags' item began.
    std::uint64_t rtGeneration = 0;
    std::optional<std::uint64_t> rtCodesGeneration;   // of rtCodes, while they may resolve tags
    std::uint64_t itemGeneration = 0;                 // the RadioText current when the item began

    // The method-A list being received.
    std::vector<int> afList;
    int afExpected = 0;                         // 0: no list started
    bool lowFrequencyNext = false;

    std::optional<int> rtPlusGroup;             // the group type that carries RT+
};

}
