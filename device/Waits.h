#pragma once

// The one door through which the link and the jobs spend time: plain blocking
// waits, and pump points where pending window events run once.
class Waits
{
public:
    virtual ~Waits() = default;
    virtual void wait(int ms) = 0;
    virtual void pumpEvents() = 0;
};
