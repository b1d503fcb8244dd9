// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "receiver/RdsBitSlicer.h"
#include "receiver/RdsBlockSync.h"
#include "receiver/RdsDemodulator.h"
#include "receiver/RdsGroupAssembler.h"
#include "receiver/RdsGroupParser.h"
#include "receiver/RdsReport.h"

namespace receiver {

// An RDS receiver for a recorded composite, fed block by block in any
// sizes, in bounded memory:
//
//   composite → RdsDemodulator → RdsBitSlicer → RdsBlockSync → RdsGroupAssembler → RdsGroupParser
//               (57 kHz, pilot)  (clock, bits)  (blocks)       (groups)            (station data)
//
// Report() gives what has been found so far; OnGroup hands every group over
// as it is completed.
class RdsDecoder {
public:
    // Two bits mend one wrong symbol (differential decoding turns it into
    // two wrong bits) and leave every burst of up to five bits detected;
    // five mend the most but mistake a third of the six-bit bursts for
    // shorter ones.
    static constexpr int defaultCorrectedBurst = 2;

    // rate: composite samples per second, ≥ 128000.
    // maxCorrectedBurst: longest burst of errors corrected in a block, bits, 0 … 5.
    explicit RdsDecoder(int rate, int maxCorrectedBurst = defaultCorrectedBurst);

    void Process(std::span<const double> composite);

    RdsReport Report() const;

    // listener: called with each group as it is completed (also the
    // incomplete ones, where blocks were lost), from within Process.
    void OnGroup(std::function<void(const RdsGroup&)> listener);

private:
    void Decode(double baseband);

    RdsDemodulator demodulator;
    RdsBitSlicer slicer;
    RdsBlockSync sync;
    RdsGroupAssembler assembler;
    RdsGroupParser parser;
    std::function<void(const RdsGroup&)> groupListener;

    std::vector<double> baseband;
    std::vector<RdsBlock> blocks;
    std::vector<RdsGroup> groups;
};

}
