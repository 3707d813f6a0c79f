#include "RecordAllJob.h"

#include "Commands.h"
#include "DeviceLink.h"
#include "ExtraDelay.h"
#include "JobLock.h"
#include "SoundOutput.h"
#include "SoundSetCheck.h"
#include "SoundSlot.h"
#include "Waits.h"

namespace {
constexpr int WarmUpMs = 700;
constexpr int PrepareMs = 100;
constexpr int FinalMs = 100;
constexpr int FullGauge = 100;
} // namespace

RecordAllJob::RecordAllJob(DeviceLink &link, SoundOutput &player, Waits &waits, JobControls &controls)
    : m_link(link)
    , m_player(player)
    , m_waits(waits)
    , m_controls(controls)
{
}

void RecordAllJob::RecAllBtnClick()
{
    if (!soundSetAccepted())
        return;

    JobLock lock(m_controls);

    // The first play after a pause comes out late on some sound cards; the
    // warm-up takes that hit instead of slot 2's recording.
    m_player.PlayLocally(slotAt(ShotSlot).fileName());
    m_waits.wait(WarmUpMs);

    int gauge = 0;
    m_controls.setGauge(gauge);
    m_controls.setGaugeVisible(true);

    for (const SoundSlot &slot : soundSlots()) {
        m_link.SendUART(CmdPrepare);
        m_waits.wait(PrepareMs);
        if (HasFile(slot)) {
            m_player.PlayLocally(slot.fileName());
            // Read afresh for every slot: the operator may change it at a pump point.
            const int extraDelay = extraDelayMs(m_controls.delayText());
            if (extraDelay != 0)
                m_waits.wait(extraDelay);
            m_link.SendUART(CmdRecord);
            m_link.SendUART(slot.Index);
            m_waits.wait(slot.RecordWindowMs);
        }
        gauge += slot.ProgressWeight;
        m_controls.setGauge(gauge);
        m_waits.pumpEvents();
    }

    m_controls.setGauge(FullGauge);
    lock.release();
    m_waits.wait(FinalMs);
    m_controls.setGaugeVisible(false);
}

bool RecordAllJob::soundSetAccepted()
{
    const QStringList findings =
        SoundSetCheck().findings(extraDelayMs(m_controls.delayText()));
    if (findings.isEmpty())
        return true;
    return m_controls.confirmSoundSetProblems(SoundSetCheck::report(findings));
}
