#pragma once

#include "Waits.h"

// The priority the paced sends sleep and write at, on this machine.
//
// Where the user may take a real-time priority (root, or a limit such as
// "@audio - rtprio 20"), the thread switches to SCHED_FIFO for each sleep
// and the write after it, and back: events, painting and everything else
// run at the ordinary priority.
//
// Where not, a job asks RealtimeKit once, at its start, to make the thread
// real-time, and keeps that to the job's end. An unprivileged thread may
// lower its priority but never raise it again, and RealtimeKit grants only
// a few dozen requests per user in 20 s, so dropping to the ordinary class
// at every pump point (the erase job has 100 in 4 s) would need as many new
// requests. The pump points stay short (record-timing measures them: a
// repaint, a device's answer), and the thread sleeps before every byte,
// which is what RLIMIT_RTTIME counts from. A stretch that long on the CPU
// without a sleep (past its soft limit, half the hard one) brings SIGXCPU,
// on which the thread drops to the ordinary class instead of the signal
// ending the program, well before the hard limit's SIGKILL. Handing the
// priority to a thread of its own, lent to this one only for its sleeps
// through a priority-inheriting mutex, was tried: the lender's wake-up on
// each hand-back stalled this thread for up to half a second with every
// core busy.
//
// Where neither is had, everything sleeps as everything else does, without
// a word: the timeline is kept all the same, only less closely on a busy
// machine.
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
    bool m_direct = false;
    bool m_inJob = false;
    bool m_granted = false;
    bool m_raised = false;
    bool m_directRefused = false;
    Waits::Priority m_jobPriority;
};
