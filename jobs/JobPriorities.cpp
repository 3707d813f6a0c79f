/*
 * Brackets each job: jobBegins notes who takes part, and jobEnds folds the wrapped Waits' priority
 * into each one's record, which lasts until clear().
 */
#include "JobPriorities.h"

JobPriorities::JobPriorities(Waits &inner, std::function<QList<int>()> takingPart)
    : m_inner(inner)
    , m_takingPart(std::move(takingPart))
{
}

void JobPriorities::jobBegins()
{
    // Taken at the start: a device dropped mid-way had the job's priority
    // up to its drop.
    m_taking = m_takingPart ? m_takingPart() : QList<int>{0};
    m_inner.jobBegins();
}

void JobPriorities::jobEnds()
{
    // The inner job ends first, because its priority is read as it stands at the end.
    m_inner.jobEnds();
    const Priority had = m_inner.jobPriority();
    for (const int device : std::as_const(m_taking)) {
        const auto earlier = m_had.constFind(device);
        m_had.insert(device, earlier == m_had.constEnd() ? had : Priority::weaker(*earlier, had));
    }
    m_taking.clear();
}

std::optional<Waits::Priority> JobPriorities::of(int device) const
{
    const auto had = m_had.constFind(device);
    return had == m_had.constEnd() ? std::nullopt : std::optional<Priority>(*had);
}
