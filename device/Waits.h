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
    struct Priority
    {
        enum class Through { None, Direct, RealtimeKit };
        // The scheduling class, as the kernel had the thread in it.
        enum class Class { Other, Fifo, RoundRobin };

        Through through = Through::None;
        Class schedulingClass = Class::Other;
        // The real-time priority; 0 in the ordinary class.
        int level = 0;

        bool operator==(const Priority &) const = default;
        // Of two jobs' priorities, the one that gave the waits less: what a
        // device that took part in both can be said to have had.
        static Priority weaker(const Priority &a, const Priority &b);
    };

    virtual ~Waits() = default;
    virtual void wait(int ms) = 0;
    // A wait that runs glance() every glanceMs (where it is longer than two
    // glances), so a window can answer during it; a glance that returns
    // false ends the wait there. The last stretch (one to two glances) runs
    // none. Here cut into plain waits; the real waits keep the wait's end
    // where its one deadline is, whatever a glance costs. A Waits that
    // passes the waits on to another must pass this on too.
    virtual void waitGlancing(int ms, int glanceMs, const std::function<bool()> &glance)
    {
        if (glanceMs > 0) {
            for (; ms > 2 * glanceMs; ms -= glanceMs) {
                wait(glanceMs);
                if (!glance())
                    return;
            }
        }
        wait(ms);
    }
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
    virtual Priority jobPriority() const { return {}; }
    // Whether the job is to end: work between waits that takes long (reading
    // and checking the sounds) looks at this and gives up, leaving the stop
    // to the next wait. Passed on as waitGlancing is.
    virtual bool stopAsked() const { return false; }
};

inline Waits::Priority Waits::Priority::weaker(const Priority &a, const Priority &b)
{
    // Taken directly, the priority is had for every sleep; from RealtimeKit
    // it may be taken back mid-way; the ordinary class is the least.
    const auto rank = [](const Priority &p) {
        switch (p.through) {
        case Through::Direct:
            return 2;
        case Through::RealtimeKit:
            return 1;
        case Through::None:
            break;
        }
        return 0;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b) ? a : b;
    return a.level <= b.level ? a : b;
}

// The bench's short name for how it was had ("fifo", "rtkit", "normal").
constexpr const char *priorityName(const Waits::Priority &priority)
{
    switch (priority.through) {
    case Waits::Priority::Through::Direct:
        return "fifo";
    case Waits::Priority::Through::RealtimeKit:
        return "rtkit";
    case Waits::Priority::Through::None:
        break;
    }
    return "normal";
}
