#pragma once

#include "Waits.h"

#include <optional>

#include <sys/resource.h>

// The priority the paced sends sleep and write at, on this machine.
//
// Where the user may take a real-time priority (root, or a limit such as
// "@audio - rtprio 20"), a job's thread is SCHED_FIFO from its start to its
// end, as it is with RealtimeKit: dropped to the ordinary class after each
// byte, it came back late on a busy machine from the pump point or the
// write between two waits, and the next deadline had passed (slot bytes
// 10 ms late with every core busy). Outside a job it switches to SCHED_FIFO
// for each sleep and the write after it, and back.
//
// Where not, a job asks RealtimeKit once, at its start, to make the thread
// real-time, and keeps that to the job's end. An unprivileged thread may
// lower its priority but never raise it again, and RealtimeKit grants only
// a few dozen requests per user in 20 s, so dropping to the ordinary class
// at every pump point (the erase job has 100 in 4 s) would need as many new
// requests. The pump points stay short (record-timing measures them: a
// repaint, a device's answer), and the thread sleeps before every byte,
// which is what RLIMIT_RTTIME counts from. The limit RealtimeKit wants is
// put back as it was at the job's end (as far as a process may raise it
// again), so that no program started later inherits a soft limit whose
// SIGXCPU would end it. A stretch that long on the CPU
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
    // The direct priority taken for the whole job.
    bool m_holding = false;
    // RLIMIT_RTTIME before a job set it for RealtimeKit.
    std::optional<rlimit> m_rtTimeBefore;
    Waits::Priority m_jobPriority;
};
