/*
 * Plays sound slots on several devices at once and judges each device by what its own input
 * channel captured. The constructor checks the sound set once, and the other steps build on that
 * result: one picks a short slot for finding the wiring, one plays it device by device and
 * measures each channel, and the verification plays the chosen slots to the whole group and cuts
 * one recording per member out of the shared capture. The gang's selection is shared state, so
 * whoever narrows it calls solo(-1) before returning.
 */
#include "AtOnceVerifyJob.h"

#include "Commands.h"
#include "EComPort.h"
#include "GangLink.h"
#include "JobControls.h"
#include "JobLock.h"
#include "JobTexts.h"
#include "RealTimeScope.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "VerifyJob.h"
#include "Waits.h"

namespace {

std::chrono::microseconds ms(int n)
{
    return std::chrono::milliseconds(n);
}

} // namespace

// The set is checked here, so construction takes as long as the check does. The check asks
// stopAsked() as it goes, and a check given up that way leaves m_check.stopped set.
AtOnceVerifyJob::AtOnceVerifyJob(GangLink &gang, ChannelInput::Capture &capture, Waits &waits, const SoundSet &set,
                                 int extraDelayMs)
    : m_gang(gang)
    , m_capture(capture)
    , m_waits(waits)
    , m_set(set)
    , m_extraDelayMs(extraDelayMs)
    , m_check(SoundSetCheck(set).run({extraDelayMs, {}}, [&waits] { return waits.stopAsked(); }))
{
}

// Gives -1 when the check was refused or stopped, or when no slot has both a file and a decoded
// sound. Test for that before calling probe(), which passes the index straight to slotAt(). Of
// equally short slots the first wins.
int AtOnceVerifyJob::wiringSlot() const
{
    if (!m_check.refusal.isEmpty() || m_check.stopped)
        return -1;
    int shortest = -1;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot) || !m_check.slots[slot.Index].sound)
            continue;
        if (shortest < 0 || slot.RecordWindowMs < slotAt(shortest).RecordWindowMs)
            shortest = slot.Index;
    }
    return shortest;
}

// Running out of SettleMs is no failure: the result says only whether the capture is still alive.
bool AtOnceVerifyJob::settle()
{
    for (int waited = 0; !m_capture.isSettled() && m_capture.isAlive() && waited < VerifyJob::SettleMs;
         waited += VerifyJob::StepMs)
        m_waits.wait(VerifyJob::StepMs);
    return m_capture.isAlive();
}

// Entries follow the order of the devices. The list is empty if the capture was dead at the start,
// and shorter than the devices if it died on the way, so check its size before indexing.
QList<QList<InputWiring::Level>> AtOnceVerifyJob::probe(const QList<int> &devices, int slot)
{
    QList<QList<InputWiring::Level>> levels;
    if (!settle())
        return levels;
    const SoundSlot &played = slotAt(slot);
    for (const int device : devices) {
        m_gang.solo(device);
        // A device gone before its turn is heard on no channel; those after
        // it still play theirs, so none of them is left out unheard.
        if (!m_gang.isOpen()) {
            levels << QList<InputWiring::Level>{};
            continue;
        }
        // Taken before the sends, because their pacing moves the clock on; the listening window
        // below hangs on this moment.
        const Waits::TimePoint at = m_waits.timeAfter(VerifyJob::slotByteLead());
        {
            const RealTimeScope realTime(m_waits);
            try {
                m_gang.SendUART(CmdPlay);
                m_gang.SendUART(played.Index);
            } catch (const EComPort &) {
                // This device went; it is dropped with its message.
            }
        }
        m_waits.wait(played.RecordWindowMs + VerifyJob::LateMs + VerifyJob::PauseMs);
        const Waits::TimePoint from = at - ms(VerifyJob::EarlyMs);
        const Waits::TimePoint to = at + ms(played.RecordWindowMs + VerifyJob::LateMs);
        // The capture may lag behind the clock, so the window is read only once it has been heard
        // to its end, or after HeardWithinMs at the latest.
        for (int waited = 0; !m_capture.hasHeard(to) && m_capture.isAlive() && waited < VerifyJob::HeardWithinMs;
             waited += VerifyJob::StepMs)
            m_waits.wait(VerifyJob::StepMs);
        QList<InputWiring::Level> channels;
        for (int c = 0; c < m_capture.channels(); ++c)
            channels << InputWiring::levelOf(m_capture.heardOn(c, from, to));
        levels << channels;
        m_waits.pumpEvents();
        if (!m_capture.isAlive())
            break;
    }
    m_gang.solo(-1);
    return levels;
}

// Returns nothing only when refused before any slot was played, with the reason already given to
// the controls. Otherwise there is one entry per member, in the members' order, each with a judged
// report, even after a stop.
std::optional<QList<AtOnceVerifyJob::Heard>> AtOnceVerifyJob::verify(const QList<std::pair<int, int>> &members,
                                                                     JobControls &controls,
                                                                     const SlotSelection &chosen)
{
    if (chosen.isEmpty()) {
        controls.jobRefused(JobTexts::noSlotsChosen());
        return std::nullopt;
    }
    if (!m_check.refusal.isEmpty()) {
        controls.soundSetRefused(m_check.refusal);
        return std::nullopt;
    }
    QList<int> group;
    for (const auto &[device, channel] : members)
        group << device;
    m_gang.soloGroup(group);
    if (!m_gang.isOpen()) {
        m_gang.solo(-1);
        controls.jobRefused(JobTexts::notConnected());
        return std::nullopt;
    }
    SoundMatch::Sounds sounds;
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = m_check.slots[slot.Index].sound;

    QList<Heard> heard(members.size());
    QList<VerifyReport> reports(members.size());
    for (VerifyReport &report : reports) {
        report.folder = m_set.displayFolder();
        report.source = m_capture.sourceName();
        report.check = m_check;
    }
    // A member's end: what it heard before stands, judged.
    const auto end = [&](qsizetype m, int cutSlot) {
        // A filled report marks a member as ended. Its working report has been moved away by then,
        // so a second call must do nothing.
        if (heard[m].report)
            return;
        // The slot under way when the member ended was heard only in part; it is blanked so that
        // it is not judged. With -1 every slot stands.
        if (cutSlot >= 0)
            reports[m].slots[std::size_t(cutSlot)] = {};
        VerifyJob::judge(reports[m], sounds, m_extraDelayMs);
        heard[m].report = std::move(reports[m]);
    };

    JobLock lock(controls);
    const int fullWeight = SlotSelection::all().weight();
    int weight = 0;
    controls.setGauge(0);
    controls.setGaugeVisible(true);
    // Held in an optional so that both exits can end the real-time stretch before judging the
    // remaining members, which is computing without a sleep.
    std::optional<RealTimeScope> realTime(std::in_place, m_waits);
    settle();
    // A different number later counts as gone, even if the link is open again by then.
    const quint64 connection = m_gang.connection();

    // A slot the set has no file for is neither played nor judged: the
    // device holds what it held, and there is nothing to compare it with.
    const SlotSelection withoutFile = m_check.withoutFile();
    for (const SoundSlot &slot : soundSlots()) {
        if (!chosen.contains(slot.Index))
            continue;
        if (withoutFile.contains(slot.Index)) {
            controls.slotReached(slot);
            for (qsizetype m = 0; m < members.size(); ++m)
                reports[m].slots[slot.Index].noFile = true;
        } else if (HasFile(slot)) {
            controls.slotReached(slot);
            const Waits::TimePoint played = m_waits.timeAfter(VerifyJob::slotByteLead());
            try {
                m_gang.SendUART(CmdPlay);
                m_gang.SendUART(slot.Index);
            } catch (const EComPort &) {
                // The last of the round went: it is dropped with its slot,
                // and the loop below ends each member's part.
            }
            m_waits.wait(slot.RecordWindowMs + VerifyJob::LateMs);
            m_waits.wait(VerifyJob::PauseMs);
            const Waits::TimePoint from = played - ms(VerifyJob::EarlyMs);
            const Waits::TimePoint to = played + ms(slot.RecordWindowMs + VerifyJob::LateMs);
            for (int waited = 0; !m_capture.hasHeard(to) && m_capture.isAlive() && waited < VerifyJob::HeardWithinMs;
                 waited += VerifyJob::StepMs)
                m_waits.wait(VerifyJob::StepMs);
            for (qsizetype m = 0; m < members.size(); ++m) {
                if (heard[m].report)
                    continue;
                SlotHearing &hearing = reports[m].slots[slot.Index];
                hearing.played = true;
                hearing.source = sounds[slot.Index];
                // One playing serves every member: the same stretch of time is cut from each one's
                // own channel. It begins EarlyMs before the slot byte was due, hence playedAtMs
                // below.
                hearing.heard = std::make_shared<const DecodedSound>(m_capture.heardOn(members[m].second, from, to));
                hearing.playedAtMs = VerifyJob::EarlyMs;
            }
        }
        weight += slot.ProgressWeight;
        // Scales the chosen slots to the full gauge: with a full weight of 100 and 40 chosen, a
        // slot of weight 10 moves it to 10 * 100 / 40 = 25. Slots without a file count too, or the
        // gauge would stop short.
        controls.setGauge(weight * fullWeight / chosen.weight());
        m_waits.pumpEvents();
        // A device that went mid-way ends alone; the others go on.
        for (qsizetype m = 0; m < members.size(); ++m) {
            const GangLink::Port &port = m_gang.port(members[m].first);
            if (heard[m].report || !port.dropped)
                continue;
            heard[m].lost = port.failure;
            heard[m].lostSlot = port.failedSlot;
            end(m, port.failedSlot);
        }
        // Read after the events and the drops above. If every member has already ended with its
        // own failure, no general stop message is given; if link and capture are both lost, the
        // link's message is the one considered.
        const bool gone = !m_gang.isOpen() || m_gang.connection() != connection;
        if (!gone && !m_capture.isAlive())
            controls.jobStopped(
                QStringLiteral("Проверка прервана на слоте %1: звуковой вход перестал работать.").arg(slot.Index));
        else if (gone && std::any_of(heard.begin(), heard.end(), [](const Heard &h) { return !h.report; }))
            controls.jobStopped(
                QStringLiteral("Проверка прервана на слоте %1: устройство отключено. Проверьте устройство заново.")
                    .arg(slot.Index));
        if (gone || !m_capture.isAlive()) {
            realTime.reset();
            // Members that ended earlier keep their reports; the rest lose only this slot, and
            // their complete flag is not set here.
            for (qsizetype m = 0; m < members.size(); ++m)
                end(m, slot.Index);
            m_gang.solo(-1);
            return heard;
        }
    }
    realTime.reset();
    for (qsizetype m = 0; m < members.size(); ++m) {
        if (heard[m].report)
            continue;
        heard[m].complete = true;
        end(m, -1);
    }
    m_gang.solo(-1);
    controls.setGauge(VerifyJob::FullGauge);
    lock.release();
    controls.setGaugeVisible(false);
    return heard;
}
