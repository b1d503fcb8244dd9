#pragma once

#include <string>

#include "TimeConstant.h"
#include "encoder/TarnexEncoder.h"

// The encoder on the sound card, as tarnex-encode runs it: the library's own
// encoder object, opened on one device and switched on with the stereo
// switch and the pre-emphasis kept here, at every opening, so that the
// first block carries them. Changes while the stream runs reach the audio
// thread through the encoder's hand-overs.
//
// Control thread only.
class LiveStream {
public:
    struct Levels {
        double left;
        double right;
        double output;
    };

    LiveStream(bool stereo, TimeConstant preEmphasis);

    const TZemoSound& Engine() const { return encoder.sound; }

    // Opens and starts the stream on the listed device at `position`; false,
    // with the audio library's message in Error(), when it could not.
    bool Open(unsigned int position);
    void Close();
    bool IsOpen() { return encoder.IsActive(); }
    const std::string& Error() const { return error; }

    void SetStereo(bool on);
    void SetPreEmphasis(TimeConstant tc);
    bool Stereo() const { return stereo; }
    TimeConstant PreEmphasis() const { return preEmphasis; }

    // The smoothed peaks of the inputs and the composite, full scale 1.0.
    Levels Read();

private:
    TarnexEncoder encoder;
    bool stereo;
    TimeConstant preEmphasis;
    std::string error;
};
