#pragma once

#include "SoundSchedule.h"

#include <chrono>
#include <functional>

// An open sound output that plays a SoundSchedule, filled on the output's
// own thread.
class OutputStream
{
public:
    virtual ~OutputStream() = default;

    virtual int rate() const = 0;

    // Runs `edit` on the schedule under the output's lock, and has what it
    // changed heard from now on: what is queued and not played yet is
    // written again where the sound system lets it.
    virtual void change(const std::function<void(SoundSchedule &)> &edit) = 0;

    // How long a sample written now takes to reach the output, as the sound
    // system reports it for this stream; zero when it cannot tell.
    virtual std::chrono::microseconds latency() = 0;

    // False once the sound system has dropped the stream.
    virtual bool isAlive() = 0;
};
