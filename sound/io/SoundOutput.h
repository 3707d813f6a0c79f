#pragma once

#include "DecodedSound.h"

#include <QString>

#include <chrono>
#include <memory>

// Where previews and recordings are played: the computer's sound output.
// Starting a sound replaces the one playing. No call blocks for long or
// reports a failure to its caller: a file that cannot be played gives the
// alert tone, and whether there is an output at all is asked beforehand.
class SoundOutput
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~SoundOutput() = default;

    // Opens the output when it is not open yet; whether sound can be played.
    virtual bool hasOutput() = 0;
    // Whether the output hasOutput() opened is still there (the sound server
    // or the card may go mid-job); opens nothing.
    virtual bool isOutputAlive() = 0;

    // A preview: the file at path (a local path), as soon as possible. The
    // file is decoded off the caller's thread.
    virtual void PlayLocally(const QString &path) = 0;

    // A sound decoded beforehand, whose first sample is to reach the output
    // at `at`; as soon as possible when that moment is too near.
    virtual void playAt(std::shared_ptr<const DecodedSound> sound, TimePoint at) = 0;

    // Silence from now on; a sound waiting for its moment is dropped too.
    virtual void stop() = 0;

    // How long a sample takes from the player to the output, as the sound
    // system reports it; zero when it cannot be told.
    virtual std::chrono::microseconds outputLatency() = 0;
};
