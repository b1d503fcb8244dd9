// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/DeviceCatalog.h"

#include <cstdio>
#include <vector>

#include "encode/AudioSystems.h"
#include "rds/Quoted.h"

namespace {

// Looks up sound devices in the engine's device list and describes them for the user. A position
// in that list is the index shown by Print and Choices and accepted by Find, so a printed number
// can be given back while the list stays the same. Find turns a name, an index or the start of a
// name into a position, and its errors list the candidates through Choices or by name.
bool IsIndex(std::string_view text)
{
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}

// The details are keyed by the device's id, not by its position, hence the two steps. The position
// must be below the list's count; nothing here checks it.
const RtAudio::DeviceInfo& DeviceCatalog::Info(unsigned int position) const
{
    return engine.deviceInfos[engine.deviceList.devices[position].id];
}

std::string DeviceCatalog::Name(unsigned int position) const
{
    return engine.deviceList.devices[position].name;
}

bool DeviceCatalog::Has(std::string_view name) const
{
    for (unsigned int i = 0; i < engine.deviceList.count; ++i)
        if (Name(i) == name)
            return true;
    return false;
}

std::string DeviceCatalog::Choices() const
{
    std::string choices;
    for (unsigned int i = 0; i < engine.deviceList.count; ++i)
        choices.append(i == 0 ? "" : ", ").append(std::to_string(i)).append(" ").append(Quoted(Name(i)));
    return choices;
}

// The order decides: an exact name wins over an index, and an index over the start of a name. A
// device named "2" is thus found before the one at position 2, and of two devices with the same
// name the first is taken.
unsigned int DeviceCatalog::Find(std::string_view wanted) const
{
    const unsigned int count = engine.deviceList.count;
    if (count == 0)
        throw DeviceError("no sound devices found on " + AudioSystems::Name(engine.audio->getCurrentApi()));
    if (wanted.empty()) {
        for (unsigned int i = 0; i < count; ++i)
            if (Info(i).isDefaultOutput)
                return i;
        // With no device marked as default output, the first in the list serves.
        return 0;
    }
    for (unsigned int i = 0; i < count; ++i)
        if (Name(i) == wanted)
            return i;
    // IsIndex allows at most nine digits, so stoul cannot overflow. A number beyond the list is
    // refused here and not tried as the start of a name.
    if (IsIndex(wanted)) {
        const unsigned long index = std::stoul(std::string(wanted));
        if (index < count)
            return static_cast<unsigned int>(index);
        throw DeviceError("no device with index " + std::string(wanted) + "; the devices are " + Choices());
    }
    // All matches are gathered before choosing, so that a start shared by several devices is
    // refused with their names instead of picking one by list order.
    std::vector<unsigned int> matches;
    for (unsigned int i = 0; i < count; ++i)
        if (Name(i).starts_with(wanted))
            matches.push_back(i);
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty())
        throw DeviceError("no device named " + Quoted(wanted) + "; the devices are " + Choices());
    std::string names;
    for (unsigned int i : matches)
        names.append(names.empty() ? "" : ", ").append(Quoted(Name(i)));
    throw DeviceError("ambiguous device name " + Quoted(wanted) + ": " + names +
                      " all start with it; give more of the name or the index");
}

void DeviceCatalog::Print(std::ostream& out) const
{
    if (engine.deviceList.count == 0)
        throw DeviceError("no sound devices found on " + AudioSystems::Name(engine.audio->getCurrentApi()));
    out << "index   in  out  rates (Hz)                 name\n";
    for (unsigned int i = 0; i < engine.deviceList.count; ++i) {
        const RtAudio::DeviceInfo& info = Info(i);
        // The dash stands only when there are no rates; the loop then adds nothing.
        std::string rates(info.sampleRates.empty() ? "-" : "");
        for (unsigned int rate : info.sampleRates)
            rates.append(rates.empty() ? "" : ",").append(std::to_string(rate));
        const bool input = info.isDefaultInput, output = info.isDefaultOutput;
        const char* mark = input && output ? "  (default input and output)"
                           : output        ? "  (default output)"
                           : input         ? "  (default input)"
                                           : "";
        char columns[64];
        std::snprintf(columns, sizeof columns, "%5u  %3u  %3u  ", i, info.inputChannels, info.outputChannels);
        // Pads the rates to 27 characters so that the names line up: "44100,48000" has 11 and gets
        // 16 spaces. A longer list still gets one, which keeps it apart from the name.
        out << columns << rates << std::string(rates.size() < 27 ? 27 - rates.size() : 1, ' ') << info.name << mark
            << '\n';
    }
}
