#pragma once

#include <optional>

#include <sys/types.h>

// RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus): the service
// through which a desktop user without a real-time limit of their own may
// have a thread made real-time (SCHED_RR, reset on fork), as the sound
// servers do. It hands that out only to a process whose RLIMIT_RTTIME hard
// limit is within its RTTimeUSecMax, at a priority up to its
// MaxRealtimePriority, and only a few dozen times per user in 20 s.
class RealtimeKit final
{
public:
    struct Terms
    {
        int maxPriority = 0;
        long long rtTimeUsMax = 0;
    };

    // What the service hands out; nothing when no service answers.
    static std::optional<Terms> terms();
    // Asks for a thread of this process (its kernel id) to be made
    // real-time at this priority; false when the service refuses or does
    // not answer. The caller sets RLIMIT_RTTIME first.
    static bool makeThreadRealtime(pid_t thread, int priority);
};
