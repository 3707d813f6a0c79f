#pragma once

#include "Waits.h"

#include <memory>

class PriorityLender;

// The priority the paced sends sleep and write at, on this machine. Where
// the user may take a real-time priority (root, or a limit such as
// "@audio - rtprio 20"), the thread switches to SCHED_FIFO for each sleep
// and the write after it, and back. Where not, a job asks RealtimeKit once,
// at its start, for a real-time priority for a lender thread, which lends
// it for each sleep and write (see PriorityLender), and gives it back at the
// job's end. Where neither is had, everything sleeps as everything else
// does, without a word: the timeline is kept all the same, only less
// closely on a busy machine.
class RealTimePriority final
{
public:
    // SCHED_FIFO's and RealtimeKit's lowest: above every ordinary thread,
    // below the sound server's.
    static constexpr int Level = 1;

    RealTimePriority();
    ~RealTimePriority();

    RealTimePriority(const RealTimePriority &) = delete;
    RealTimePriority &operator=(const RealTimePriority &) = delete;

    void jobBegins();
    void jobEnds();
    Waits::Priority jobPriority() const { return m_jobPriority; }

    // Around one sleep and the write that follows it.
    void raise();
    void lower();

private:
    enum class Raised { No, Itself, Lent };

    bool askRealtimeKit();

    bool m_direct = false;
    bool m_inJob = false;
    bool m_lending = false;
    bool m_directRefused = false;
    Raised m_raised = Raised::No;
    Waits::Priority m_jobPriority = Waits::Priority::Normal;
    std::unique_ptr<PriorityLender> m_lender;
};
