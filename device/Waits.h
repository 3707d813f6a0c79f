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

    // The priority a job's waits slept and wrote at: a real-time one the
    // thread may take itself (root, or an rtprio limit), one RealtimeKit
    // handed out for the job, or the ordinary one.
    enum class Priority { Normal, Fifo, RealtimeKit };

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

    // One job's stretch of waits (RealTimeScope, in each job). A priority
    // that is had only on request is asked for here, once for the whole job:
    // RealtimeKit hands one out only a few dozen times in 20 s.
    virtual void jobBegins() {}
    virtual void jobEnds() {}
    // The priority of the job running, or of the last one to end: the
    // weakest any of its waits had.
    virtual Priority jobPriority() const { return Priority::Normal; }
};

// The name a front end writes for it ("fifo", "rtkit", "normal").
constexpr const char *priorityName(Waits::Priority priority)
{
    switch (priority) {
    case Waits::Priority::Fifo:
        return "fifo";
    case Waits::Priority::RealtimeKit:
        return "rtkit";
    case Waits::Priority::Normal:
        break;
    }
    return "normal";
}
