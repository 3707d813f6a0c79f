#pragma once

#include "Waits.h"

// Marks one job's waits, from before its first byte to after its last, so
// the real-time priority its paced sends need is got once for the job (see
// Waits::jobBegins). One per job, not nested.
class RealTimeScope final
{
public:
    explicit RealTimeScope(Waits &waits)
        : m_waits(waits)
    {
        m_waits.jobBegins();
    }
    ~RealTimeScope() { m_waits.jobEnds(); }

    RealTimeScope(const RealTimeScope &) = delete;
    RealTimeScope &operator=(const RealTimeScope &) = delete;

private:
    Waits &m_waits;
};
