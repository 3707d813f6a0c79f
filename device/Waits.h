#pragma once

#include <chrono>
#include <functional>

// The one door through which the link and the jobs spend time: plain blocking
// waits, the paced send's wait-and-write, pump points where pending window
// events run once, and the moment a wait begun now would end, so a sound can
// be scheduled onto the timeline.
class Waits
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~Waits() = default;
    virtual void wait(int ms) = 0;
    virtual void pumpEvents() = 0;
    // The paced send's step: waits pacingMs, then writes at once, so the byte
    // leaves at the wait's end. The gaps between bytes are what the timeline
    // keeps most carefully.
    virtual void send(int pacingMs, const std::function<void()> &write)
    {
        wait(pacingMs);
        write();
    }
    // Where the timeline puts the end of a wait of this length begun now.
    virtual TimePoint timeAfter(std::chrono::microseconds length) const = 0;
};
