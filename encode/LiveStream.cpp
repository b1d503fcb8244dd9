#include "encode/LiveStream.h"

#include <atomic>

LiveStream::LiveStream(bool stereo, TimeConstant preEmphasis) : stereo(stereo), preEmphasis(preEmphasis)
{
}

bool LiveStream::Open(unsigned int position)
{
    encoder.SetSoundCard(position);
    encoder.SwitchOn(stereo, preEmphasis);
    if (encoder.GotError()) {
        error = encoder.GetLastRTAudioError();
        encoder.Active(false);
        return false;
    }
    error.clear();
    return encoder.IsActive();
}

void LiveStream::Close()
{
    encoder.Active(false);
}

void LiveStream::SetStereo(bool on)
{
    stereo = on;
    encoder.EnableStereo(on);
}

void LiveStream::SetPreEmphasis(TimeConstant tc)
{
    preEmphasis = tc;
    encoder.SetPreEmphasis(tc);
}

LiveStream::Levels LiveStream::Read()
{
    double* stats = encoder.GetSignalStats();
    const auto level = [&](int i) { return std::atomic_ref<double>(stats[i]).load(std::memory_order_relaxed); };
    return Levels{level(0), level(1), level(2)};
}
