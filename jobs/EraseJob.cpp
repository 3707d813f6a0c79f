#include "EraseJob.h"

#include "Commands.h"
#include "DeviceLink.h"
#include "JobLock.h"
#include "Waits.h"

namespace {
constexpr int StepMs = 40;
constexpr int Steps = 100;
} // namespace

EraseJob::EraseJob(DeviceLink &link, Waits &waits, JobControls &controls)
    : m_link(link)
    , m_waits(waits)
    , m_controls(controls)
{
}

void EraseJob::EraseBtnClick()
{
    JobLock lock(m_controls);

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
    }

    lock.release();
    m_controls.setGaugeVisible(false);
}
