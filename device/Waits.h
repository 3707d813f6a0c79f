#pragma once

#include <chrono>

// The one door through which the link and the jobs spend time: plain blocking
// waits, pump points where pending window events run once, the moments bytes
// go out, and the moment a wait begun now would end, so a sound can be
// scheduled onto the timeline.
class Waits
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~Waits() = default;
    virtual void wait(int ms) = 0;
    virtual void pumpEvents() = 0;
    // A byte has just gone out: the gaps between bytes are what the timeline
    // keeps most carefully.
    virtual void sent() {}
    // Where the timeline puts the end of a wait of this length begun now.
    virtual TimePoint timeAfter(std::chrono::microseconds length) const = 0;
};
