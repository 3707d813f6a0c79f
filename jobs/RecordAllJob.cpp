#include "RecordAllJob.h"

#include "Commands.h"
#include "ExtraDelay.h"
#include "JobControls.h"
#include "JobLock.h"
#include "JobTexts.h"
#include "Link.h"
#include "RealTimeScope.h"
#include "SoundFile.h"
#include "SoundOutput.h"
#include "SoundSetCheck.h"
#include "Waits.h"

namespace {
constexpr int WarmUpMs = 700;
constexpr int PrepareMs = 100;
constexpr int FinalMs = 100;
constexpr int FullGauge = 100;

// Where a stopped job was, for the operator: the slot of the set, or of the
// chosen few.
QString stoppedAt(const SoundSlot &slot, const SlotSelection &chosen)
{
    if (chosen.isAll())
        return QStringLiteral("на слоте %1 из %2").arg(slot.Index).arg(chosen.count());
    return QStringLiteral("на слоте %1 (%2 из %3 выбранных)")
        .arg(slot.Index)
        .arg(chosen.positionOf(slot.Index))
        .arg(chosen.count());
}

QString recordAgain(const SlotSelection &chosen)
{
    return chosen.isAll() ? QStringLiteral("Запишите набор заново.") : QStringLiteral("Запишите выбранные слоты заново.");
}
} // namespace

RecordAllJob::RecordAllJob(Link &link, SoundOutput &player, Waits &waits, JobControls &controls,
                           const SoundSet &set)
    : m_link(link)
    , m_player(player)
    , m_waits(waits)
    , m_controls(controls)
    , m_set(set)
{
}

std::chrono::microseconds RecordAllJob::soundLead()
{
    return std::chrono::milliseconds(2 * PacingMs) + std::chrono::microseconds(LineByteUs);
}

std::chrono::microseconds RecordAllJob::playerHeadStart()
{
    return std::chrono::milliseconds(PrepareMs) + soundLead();
}

std::chrono::milliseconds RecordAllJob::timeLeftAt(const SoundSlot &from, int extraDelayMs,
                                                   const SlotSelection &chosen)
{
    int ms = FinalMs;
    for (const SoundSlot &slot : soundSlots()) {
        if (slot.Index < from.Index || !chosen.contains(slot.Index))
            continue;
        ms += PacingMs + PrepareMs;
        if (HasFile(slot))
            ms += extraDelayMs + 2 * PacingMs + slot.RecordWindowMs;
    }
    return std::chrono::milliseconds(ms);
}

bool RecordAllJob::RecAllBtnClick()
{
    return record(SlotSelection::all());
}

bool RecordAllJob::record(const SlotSelection &asked)
{
    Sounds sounds;
    SlotSelection chosen = asked;
    if (!preflight(chosen, sounds))
        return false;
    const quint64 connection = m_link.connection();

    JobLock lock(m_controls);
    const RealTimeScope realTime(m_waits);

    // The first play after a pause comes out late on some sound cards; the
    // warm-up takes that hit instead of slot 2's recording.
    m_player.playAt(sounds[ShotSlot], m_waits.timeAfter({}));
    m_waits.wait(WarmUpMs);

    // The gauge runs up to the whole set's weight however few slots are
    // chosen, so the whole set shows the very steps it always did.
    const int fullWeight = SlotSelection::all().weight();
    int weight = 0;
    m_controls.setGauge(0);
    m_controls.setGaugeVisible(true);

    for (const SoundSlot &slot : soundSlots()) {
        if (!chosen.contains(slot.Index))
            continue;
        m_controls.slotReached(slot);
        m_link.SendUART(CmdPrepare);
        if (HasFile(slot))
            m_player.playAt(sounds[slot.Index], m_waits.timeAfter(std::chrono::milliseconds(PrepareMs) + soundLead()));
        m_waits.wait(PrepareMs);
        if (HasFile(slot)) {
            // Read afresh for every slot: the operator may change it at a pump point.
            const int extraDelay = extraDelayMs(m_controls.delayText());
            m_controls.delayUsed(extraDelay);
            if (extraDelay != 0)
                m_waits.wait(extraDelay);
            m_link.SendUART(CmdRecord);
            m_link.SendUART(slot.Index);
            m_waits.wait(slot.RecordWindowMs);
        }
        weight += slot.ProgressWeight;
        m_controls.setGauge(weight * fullWeight / chosen.weight());
        m_waits.pumpEvents();
        if (!stillConnected(connection, slot, chosen) || !stillHeard(slot, chosen))
            return false;
    }

    m_controls.setGauge(FullGauge);
    lock.release();
    m_waits.wait(FinalMs);
    m_controls.setGaugeVisible(false);
    return true;
}

bool RecordAllJob::preflight(SlotSelection &chosen, Sounds &sounds)
{
    if (chosen.isEmpty()) {
        m_controls.jobRefused(JobTexts::noSlotsChosen());
        return false;
    }
    if (!m_link.isOpen()) {
        m_controls.jobRefused(JobTexts::notConnected());
        return false;
    }
    if (!m_player.hasOutput()) {
        m_controls.jobRefused(JobTexts::noSoundOutput());
        return false;
    }
    const int extraDelay = extraDelayMs(m_controls.delayText());
    m_controls.delayUsed(extraDelay);
    SoundSetReport report
        = SoundSetCheck(m_set).run({extraDelay, m_player.outputLatency(), chosen}, [this] { return m_waits.stopAsked(); });
    if (report.stopped) {
        // The stop is taken here, before any byte of the job.
        m_waits.pumpEvents();
        return false;
    }
    // A few slots chosen leave out those without a file: recorded, they
    // would get the alert tone over the good sound the device holds. The
    // whole set is recorded as it always was, every slot's turn included.
    const SlotSelection withoutFile = chosen.isAll() ? SlotSelection::of({}) : report.withoutFile();
    if (!withoutFile.isEmpty()) {
        chosen = chosen.without(withoutFile);
        if (chosen.isEmpty()) {
            m_controls.jobRefused(JobTexts::noFileNothingToRecord(withoutFile));
            return false;
        }
        report.leaveOut(withoutFile);
    }
    m_controls.soundSetChecked(report);
    if (!report.refusal.isEmpty()) {
        // Every slot would get the alert tone, and the set be taken for recorded.
        m_controls.soundSetRefused(report.refusal);
        return false;
    }
    if (report.needsAnswer() && !m_controls.confirmSoundSetProblems(report))
        return false;
    if (!withoutFile.isEmpty())
        m_controls.slotsWithoutFile(withoutFile);
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = report.slots[slot.Index].sound;
    // The warm-up plays the shot sound even when it is not recorded again;
    // the check had nothing to say of its file then, nor does the warm-up.
    if (!chosen.contains(ShotSlot))
        sounds[ShotSlot] = SoundFile::read(m_set.filePath(slotAt(ShotSlot))).sound();
    return true;
}

bool RecordAllJob::stillConnected(quint64 connection, const SoundSlot &slot, const SlotSelection &chosen)
{
    if (m_link.isOpen() && m_link.connection() == connection)
        return true;
    // Whatever follows would go to nobody, or to another device.
    m_player.stop();
    m_controls.jobStopped(QStringLiteral("Запись прервана %1: устройство отключено. %2")
                              .arg(stoppedAt(slot, chosen), recordAgain(chosen)));
    return false;
}

bool RecordAllJob::stillHeard(const SoundSlot &slot, const SlotSelection &chosen)
{
    if (m_player.isOutputAlive())
        return true;
    // The rest would be recorded as silence; the device stays connected for
    // a new recording once the sound is back.
    m_player.stop();
    m_controls.jobStopped(QStringLiteral("Запись прервана %1: звуковой выход пропал, устройство больше не слышит "
                                         "звуков. %2")
                              .arg(stoppedAt(slot, chosen), recordAgain(chosen)));
    return false;
}
