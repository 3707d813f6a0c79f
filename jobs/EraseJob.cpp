/*
 * Sends the erase commands, then steps the gauge through a fixed wait, pumping events after each
 * step and stopping early if the link closes or its connection changes.
 */
#include "EraseJob.h"

#include "Commands.h"
#include "JobLock.h"
#include "JobTexts.h"
#include "Link.h"
#include "RealTimeScope.h"
#include "Waits.h"

#include <algorithm>

namespace {
constexpr int StepMs = 40;
constexpr int Steps = 100;
} // namespace

EraseJob::EraseJob(Link &link, Waits &waits, JobControls &controls)
    : m_link(link)
    , m_waits(waits)
    , m_controls(controls)
{
}

std::chrono::milliseconds EraseJob::timeLeftAt(int percent)
{
    // At 25 there are 75 steps left, 3000 ms; a reading above 100 gives 0, not a negative time.
    return std::chrono::milliseconds(std::max(0, Steps - percent) * StepMs);
}

bool EraseJob::EraseBtnClick()
{
    if (!m_link.isOpen()) {
        m_controls.jobRefused(JobTexts::notConnected());
        return false;
    }
    // Lets the loop notice a disconnect and reconnect within one pump, when isOpen() alone would
    // be true again.
    const quint64 connection = m_link.connection();
    JobLock lock(m_controls);
    const RealTimeScope realTime(m_waits);

    m_controls.setGauge(0);
    m_controls.setGaugeVisible(true);

    m_link.SendUART(CmdPrepare);
    m_link.SendUART(CmdErase);
    for (quint8 byte : EraseArguments)
        m_link.SendUART(byte);

    for (int step = 1; step <= Steps; ++step) {
        m_waits.wait(StepMs);
        m_controls.setGauge(step);
        m_waits.pumpEvents();
        if (!m_link.isOpen() || m_link.connection() != connection) {
            // The chip may or may not have finished: only a new erase says.
            m_controls.jobStopped(QStringLiteral("Стирание прервано: устройство отключено до конца стирания. "
                                                 "Сотрите устройство заново."));
            return false;
        }
    }

    // After release() the lock's destructor does nothing, so the gauge must be hidden here.
    lock.release();
    m_controls.setGaugeVisible(false);
    return true;
}
