// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-site-check FILE: what a composite recorded at a transmitter site
// shows of the path that brought it, as one JSON line: the pilot's
// frequency, the largest jump of its phase from one 1/20 s block to the
// next beyond the track's own steady step, dropouts (runs of silence the
// bridge filled in for what did not arrive: count, total and longest), the
// RDS block error rate, and after the longest dropout how long until the
// pilot and RDS groups were back. For the studio-to-site tests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <optional>
#include <vector>

#include "report/JsonWriter.h"
#include "measure/PilotTracker.h"
#include "receiver/RdsDecoder.h"
#include "measure/WaveFile.h"

namespace {

// A composite with a pilot never holds exact silence this long; the
// bridge's fill-in does.
constexpr std::size_t dropoutSamples = 32;

struct Dropout {
    std::size_t start, length;
};

std::vector<Dropout> FindDropouts(const std::vector<double>& x)
{
    std::vector<Dropout> found;
    for (std::size_t n = 0; n < x.size();) {
        if (x[n] != 0.0) {
            ++n;
            continue;
        }
        std::size_t end = n;
        while (end < x.size() && x[end] == 0.0)
            ++end;
        if (end - n >= dropoutSamples)
            found.push_back({n, end - n});
        n = end;
    }
    return found;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tarnex-site-check FILE\n";
        return 2;
    }
    try {
        const WaveFile file = WaveFile::Read(argv[1]);
        const std::vector<double> x = file.Channel(1);
        const double rate = file.rate;

        PilotTracker tracker(file.rate);
        std::vector<PilotTracker::Estimate> blocks;
        tracker.Add(x, blocks);
        // Steps between consecutive blocks with a pilot; a jump is a step's
        // distance from the median step.
        std::vector<double> steps;
        for (std::size_t i = 1; i < blocks.size(); ++i)
            if (blocks[i].present && blocks[i - 1].present)
                steps.push_back(blocks[i].offsetPhase - blocks[i - 1].offsetPhase);
        double jump = NAN;
        if (!steps.empty()) {
            std::vector<double> sorted = steps;
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
            const double median = sorted[sorted.size() / 2];
            jump = 0.0;
            for (double step : steps)
                jump = std::max(jump, std::fabs(step - median));
            jump *= 180.0 / std::numbers::pi;
        }

        const std::vector<Dropout> dropouts = FindDropouts(x);
        std::size_t total = 0;
        std::optional<Dropout> longest;
        for (const Dropout& d : dropouts) {
            total += d.length;
            if (!longest || d.length > longest->length)
                longest = d;
        }

        receiver::RdsDecoder rds(file.rate);
        std::vector<double> groupTimes;
        rds.OnGroup([&](const receiver::RdsGroup& group) {
            if (group.Has(0) && group.Has(1))
                groupTimes.push_back(group.time);
        });
        rds.Process(x);
        const receiver::RdsReport report = rds.Report();

        double pilotBack = NAN, rdsBack = NAN;
        if (longest) {
            const double end = static_cast<double>(longest->start + longest->length) / rate;
            for (const PilotTracker::Estimate& block : blocks) {
                if (block.present && block.centre / rate > end) {
                    pilotBack = block.centre / rate - end;
                    break;
                }
            }
            for (double t : groupTimes) {
                if (t > end) {
                    rdsBack = t - end;
                    break;
                }
            }
        }

        JsonWriter json;
        json.BeginObject();
        json.Key("seconds").Number(static_cast<double>(x.size()) / rate);
        json.Key("pilot_hz").Number(tracker.Frequency());
        json.Key("pilot_share").Number(tracker.PresentShare());
        json.Key("phase_jump_deg").Number(jump);
        json.Key("dropouts").Integer(static_cast<long long>(dropouts.size()));
        json.Key("dropout_total_ms").Number(1000.0 * static_cast<double>(total) / rate);
        json.Key("dropout_longest_ms").Number(longest ? 1000.0 * static_cast<double>(longest->length) / rate : 0.0);
        json.Key("rds_bler").Number(report.blocks.ErrorRate());
        json.Key("ps").String(report.station.ps);
        json.Key("pilot_back_s").Number(pilotBack);
        json.Key("rds_back_s").Number(rdsBack);
        json.EndObject();
        std::string text = json.Text();
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        std::cout << text << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tarnex-site-check: " << error.what() << '\n';
        return 1;
    }
}
