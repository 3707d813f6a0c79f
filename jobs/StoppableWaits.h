#pragma once

#include "Waits.h"

#include <functional>

class TerminationSignals;

// The waits a job is given, with a way out. Once a stop is asked for, the
// next wait or pump point runs the stop step once (for the command line the
// link's shut-down: CmdDisconnect to every open port; for the window its
// Disconnect or its shut-down), and from then on no wait takes any time:
// the job, finding its link shut, runs to its end at once and sends nothing
// more. The link itself paces on the plain waits underneath, so the stop
// never cuts into the pause before a byte.
//
// A front end whose window must answer during a job's long waits (a stop
// asked for shows at once, and is honoured at the next wait rather than at
// the next pump point) has them cut into glances: see setGlance.
class StoppableWaits final : public Waits
{
public:
    // A signal comes at any moment, not at a pump point: with these waits
    // every wait looks for it this often, so the goodbye byte follows it
    // within two looks and a pacing wait (a slot's window is up to 3 s).
    static constexpr int SignalLookMs = 25;

    StoppableWaits(Waits &inner, const TerminationSignals &stop, std::function<void()> stopStep);
    StoppableWaits(Waits &inner, std::function<bool()> stopRequested, std::function<void()> stopStep);

    // Every wait longer than two glances runs glance() every glanceMs, and
    // ends there once a stop is asked for (Waits::waitGlancing). The last
    // stretch before the wait's end (one to two glances long) runs nothing,
    // and a glance that fits into the wait never moves when it ends.
    void setGlance(int glanceMs, std::function<void()> glance);
    // What a pump point runs in place of the inner waits' pump.
    void setPump(std::function<void()> pump);

    void wait(int ms) override;
    void pumpEvents() override;
    void send(int pacingMs, const std::function<void()> &write) override;
    TimePoint timeAfter(std::chrono::microseconds length) const override;
    void jobBegins() override { m_inner.jobBegins(); }
    void jobEnds() override { m_inner.jobEnds(); }
    Priority jobPriority() const override { return m_inner.jobPriority(); }
    bool stopAsked() const override { return m_stopped || m_stopRequested(); }

    bool stopped() const { return m_stopped; }
    // For the next job: the stop taken is forgotten (the request itself is
    // the caller's to clear).
    void rearm() { m_stopped = false; }

private:
    bool stopNow();

    Waits &m_inner;
    std::function<bool()> m_stopRequested;
    std::function<void()> m_stopStep;
    int m_glanceMs = 0;
    std::function<void()> m_glance;
    std::function<void()> m_pump;
    bool m_stopped = false;
};
