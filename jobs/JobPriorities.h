#pragma once

#include "Waits.h"

#include <QList>
#include <QMap>

#include <functional>
#include <optional>

// The priority each device's jobs ran at, for the front ends to report:
// each job's priority (Waits::jobPriority at its end) goes to the devices
// it talked to from its start, and a device that took part in several
// jobs in one go (a gang's record, then its own verify) has the weaker of
// them. Passes every wait on unchanged.
class JobPriorities final : public Waits
{
public:
    // takingPart: the devices a job starting now talks to, by their index
    // in the front end's gang; without it, one device, index 0.
    explicit JobPriorities(Waits &inner, std::function<QList<int>()> takingPart = {});

    void wait(int ms) override { m_inner.wait(ms); }
    void waitGlancing(int ms, int glanceMs, const std::function<bool()> &glance) override
    {
        m_inner.waitGlancing(ms, glanceMs, glance);
    }
    void pumpEvents() override { m_inner.pumpEvents(); }
    void send(int pacingMs, const std::function<void()> &write) override { m_inner.send(pacingMs, write); }
    TimePoint timeAfter(std::chrono::microseconds length) const override { return m_inner.timeAfter(length); }
    void jobBegins() override;
    void jobEnds() override;
    Priority jobPriority() const override { return m_inner.jobPriority(); }
    bool stopAsked() const override { return m_inner.stopAsked(); }

    // Forgets the jobs so far: what follows is reported on its own.
    void clear() { m_had.clear(); }
    // What the device's jobs since clear() had; none when no job talked to
    // it (it did not answer, the job was refused before its first byte).
    std::optional<Priority> of(int device = 0) const;

private:
    Waits &m_inner;
    std::function<QList<int>()> m_takingPart;
    QList<int> m_taking;
    QMap<int, Priority> m_had;
};
