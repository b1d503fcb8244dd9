// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "EncoderProbe.h"

// An encoder library that records every call into its probe instead of
// driving a sound card. Active(true) succeeds unless the probe holds a start
// error, which it then reports the way the real engine does; it lists the
// probe's devicesAtStart if set, as the real one does after a re-probe. A
// stream end set in the probe is found by the next IsActive().
namespace {

EncoderProbe probe;

void record(const char* operation)
{
    probe.calls.emplace_back(operation);
}

// Formatted without std::to_string, whose digit table would be a unique
// symbol that keeps the library from ever being unloaded.
void record(const char* operation, long long value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %lld", operation, value);
    probe.calls.emplace_back(text);
}

class RecordingEncoder final : public TarnexInterface {
public:
    RecordingEncoder() { List(probe.deviceNames); }

    void Active(bool on) override
    {
        record("Active", on);
        if (on && probe.devicesAtStart)
            List(*probe.devicesAtStart);
        if (on && !probe.startError.empty()) {
            hasError = true;
            lastError = probe.startError;
        } else {
            active = on;
        }
    }
    bool IsActive() override
    {
        record("IsActive");
        if (active && !probe.streamEnd.empty()) {
            active = false;
            hasError = true;
            lastError = probe.streamEnd;
            probe.streamEnd.clear();
        }
        return active;
    }
    void SetSoundCard(unsigned int index) override { record("SetSoundCard", index); }
    void SetSampleRate(int rate) override { record("SetSampleRate", rate); }
    void SetBufferFrames(int frames) override { record("SetBufferFrames", frames); }
    SDeviceList* GetDevices() override
    {
        record("GetDevices");
        return &list;
    }
    void EnableStereo(bool on) override { record("EnableStereo", on); }
    void SetPreEmphasis(TimeConstant tc) override { record("SetPreEmphasis", tc); }
    double* GetSignalStats() override
    {
        record("GetSignalStats");
        return probe.levels;
    }
    bool GotError() override
    {
        record("GotError");
        return hasError;
    }
    const char* GetLastRTAudioError() override
    {
        record("GetLastRTAudioError");
        hasError = false;
        return lastError.c_str();
    }

private:
    void List(const std::vector<std::string>& deviceNames)
    {
        names = deviceNames;
        devices.clear();
        for (std::size_t i = 0; i < names.size(); ++i)
            devices.push_back({static_cast<std::uint32_t>(i + 7), names[i].c_str(), nullptr, 0});
        list = {devices.data(), static_cast<std::uint32_t>(devices.size())};
    }

    std::string lastError;
    std::vector<std::string> names;
    std::vector<SDeviceInfo> devices;
    SDeviceList list{};
    bool active = false;
    bool hasError = false;
};

} // namespace

extern "C" [[gnu::visibility("default")]] TarnexInterface* create()
{
    record("create");
    TarnexInterface* encoder = new RecordingEncoder;
    probe.created.push_back(encoder);
    return encoder;
}

extern "C" [[gnu::visibility("default")]] void destroy(TarnexInterface* encoder)
{
    record("destroy");
    probe.destroyed.push_back(encoder);
    delete encoder;
}

extern "C" [[gnu::visibility("default")]] EncoderProbe* tarnexProbe()
{
    return &probe;
}
