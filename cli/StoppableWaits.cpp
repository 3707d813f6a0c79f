#include "StoppableWaits.h"

#include "TerminationSignals.h"

StoppableWaits::StoppableWaits(Waits &inner, const TerminationSignals &stop, std::function<void()> stopStep)
    : m_inner(inner)
    , m_stop(stop)
    , m_stopStep(std::move(stopStep))
{
}

void StoppableWaits::wait(int ms)
{
    if (stopNow())
        return;
    m_inner.wait(ms);
}

void StoppableWaits::send(int pacingMs, const std::function<void()> &write)
{
    if (stopNow())
        return;
    m_inner.send(pacingMs, write);
}

void StoppableWaits::pumpEvents()
{
    if (stopNow())
        return;
    m_inner.pumpEvents();
    // A signal read during the pump ends the job at this very point, before
    // it looks at its connection.
    stopNow();
}

StoppableWaits::TimePoint StoppableWaits::timeAfter(std::chrono::microseconds length) const
{
    return m_inner.timeAfter(length);
}

bool StoppableWaits::stopNow()
{
    if (m_stopped)
        return true;
    if (!m_stop.requested())
        return false;
    m_stopped = true;
    m_stopStep();
    return true;
}
