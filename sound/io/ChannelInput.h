#pragma once

#include "SoundInput.h"

// A sound input heard with all of its channels apart: a stereo line-in or a
// multi-input interface, each channel its own device's output. The capture
// is a SoundInput one as well, its mono the channels' mean.
class ChannelInput
{
public:
    class Capture : public SoundInput::Capture
    {
    public:
        // How many channels the source has, at least one.
        virtual int channels() const = 0;
        // What reached channel `channel` (from 0) over [from, to), at the
        // capture's own rate; silence where nothing was heard.
        virtual DecodedSound heardOn(int channel, SoundInput::TimePoint from, SoundInput::TimePoint to) const = 0;
    };

    virtual ~ChannelInput() = default;

    // Starts listening to every channel; null, with why not, when nothing
    // can be heard.
    virtual std::unique_ptr<Capture> listen(QString &whyNot) = 0;
    // The input as the operator named it; empty for the system's default.
    virtual QString name() const = 0;
};
