#pragma once

#include "Waits.h"

#include <functional>

class TerminationSignals;

// The waits a job is given, with a way out. Once a stop is asked for, the
// next wait or pump point runs the stop step once (the link's shut-down:
// CmdDisconnect to every open port), and from then on no wait takes any
// time: the job, finding its link shut, runs to its end at once and sends
// nothing more. The link itself paces on the plain waits underneath, so
// the stop never cuts into the pause before a byte.
class StoppableWaits final : public Waits
{
public:
    StoppableWaits(Waits &inner, const TerminationSignals &stop, std::function<void()> stopStep);

    void wait(int ms) override;
    void pumpEvents() override;
    void send(int pacingMs, const std::function<void()> &write) override;
    TimePoint timeAfter(std::chrono::microseconds length) const override;
    void jobBegins() override { m_inner.jobBegins(); }
    void jobEnds() override { m_inner.jobEnds(); }
    Priority jobPriority() const override { return m_inner.jobPriority(); }

    bool stopped() const { return m_stopped; }

private:
    bool stopNow();

    Waits &m_inner;
    const TerminationSignals &m_stop;
    std::function<void()> m_stopStep;
    bool m_stopped = false;
};
