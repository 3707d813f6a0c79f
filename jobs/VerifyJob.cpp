/*
 * Plays the chosen slots on the device one after another, cuts from a running capture the stretch
 * that belongs to each, and compares those stretches with the set's sounds. The capture is opened
 * before the set is checked and stays open until verify() returns, while judging waits until
 * playing is over. A run that breaks off half-way judges what it has, leaves that in m_heardSoFar,
 * and then returns nothing or passes the port's exception on.
 */
#include "VerifyJob.h"

#include "Commands.h"
#include "EComPort.h"
#include "ExtraDelay.h"
#include "JobControls.h"
#include "JobLock.h"
#include "JobTexts.h"
#include "Link.h"
#include "RealTimeScope.h"
#include "SoundInput.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "Waits.h"

#include <cstdio>
#include <optional>

namespace {

// Widens to microseconds, so that a sum with LineByteUs keeps its fraction of a millisecond.
std::chrono::microseconds ms(int n)
{
    return std::chrono::milliseconds(n);
}
} // namespace

// The references are kept, not copied: what they refer to must outlive the job.
VerifyJob::VerifyJob(Link &link, SoundInput &input, Waits &waits, JobControls &controls, const SoundSet &set)
    : m_link(link)
    , m_input(input)
    , m_waits(waits)
    , m_controls(controls)
    , m_set(set)
{
}

std::optional<VerifyReport> VerifyJob::VerifyClick()
{
    return verify(SlotSelection::all());
}

std::optional<VerifyReport> VerifyJob::verify(const SlotSelection &chosen)
{
    // Cleared before the first refusal, so a run that never starts cannot show the findings of an
    // earlier one.
    m_heardSoFar.reset();
    if (chosen.isEmpty()) {
        m_controls.jobRefused(JobTexts::noSlotsChosen());
        return std::nullopt;
    }
    if (!m_link.isOpen()) {
        m_controls.jobRefused(JobTexts::notConnected());
        return std::nullopt;
    }
    QString whyNot;
    const std::unique_ptr<SoundInput::Capture> capture = m_input.listen(whyNot);
    if (!capture) {
        // The technical reason goes to stderr; the operator is told which input failed.
        std::fprintf(stderr, "soundsetup: no audio input (%s)\n", qPrintable(whyNot));
        std::fflush(stderr);
        m_controls.jobRefused(JobTexts::noSoundInput(m_input.name()));
        return std::nullopt;
    }
    // A recording made with the extra delay lacks that much of its head.
    const int extraDelay = extraDelayMs(m_controls.delayText());
    VerifyReport report;
    report.folder = m_set.displayFolder();
    report.input = m_input.name();
    report.source = capture->sourceName();
    report.check = SoundSetCheck(m_set).run({extraDelay, {}}, [this] { return m_waits.stopAsked(); });
    if (report.check.stopped) {
        m_waits.pumpEvents();
        return std::nullopt;
    }
    if (!report.check.refusal.isEmpty()) {
        // Nothing to compare what is heard with.
        m_controls.soundSetRefused(report.check.refusal);
        return std::nullopt;
    }
    SoundMatch::Sounds sounds;
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = report.check.slots[slot.Index].sound;
    // Whatever the device holds there, nothing in the set says what it
    // should be: such a slot is neither played nor judged.
    const SlotSelection withoutFile = report.check.withoutFile();
    // Noted before the first byte is sent, to tell this connection from a later one on the same
    // link.
    const quint64 connection = m_link.connection();

    JobLock lock(m_controls);
    // As in the recording: the whole set's weight, however few are heard.
    const int fullWeight = SlotSelection::all().weight();
    int weight = 0;
    m_controls.setGauge(0);
    m_controls.setGaugeVisible(true);

    // Up to the last byte; the comparison after it keeps the CPU for a
    // while and needs no real-time priority.
    std::optional<RealTimeScope> realTime(std::in_place, m_waits);

    // A new input's first times can be far off.
    for (int waited = 0; !capture->isSettled() && capture->isAlive() && waited < SettleMs; waited += StepMs)
        m_waits.wait(StepMs);

    for (const SoundSlot &slot : soundSlots()) {
        if (!chosen.contains(slot.Index))
            continue;
        // Such a slot sends nothing to the device, yet its weight below still moves the gauge on.
        if (withoutFile.contains(slot.Index)) {
            m_controls.slotReached(slot);
            report.slots[slot.Index].noFile = true;
        } else if (HasFile(slot)) {
            m_controls.slotReached(slot);
            // Must be taken before the sends: it predicts from the present moment when the slot
            // byte will arrive, and SendUART spends part of that time itself.
            const Waits::TimePoint played = m_waits.timeAfter(slotByteLead());
            try {
                m_link.SendUART(CmdPlay);
                // If either send throws, this slot's entry still has played false, so judge()
                // passes over it.
                m_link.SendUART(slot.Index);
            } catch (const EComPort &) {
                // The line went: the slots heard before this one stand.
                realTime.reset();
                judge(report, sounds, extraDelay);
                m_heardSoFar = std::move(report);
                throw;
            }
            // Blocks for the slot's recording window and the margin after it; with the pause, a
            // 3000 ms window takes 3000 + 400 + 200 = 3600 ms.
            m_waits.wait(slot.RecordWindowMs + LateMs);
            m_waits.wait(PauseMs);
            report.slots[slot.Index] = hear(*capture, slot, played, sounds[slot.Index]);
        }
        weight += slot.ProgressWeight;
        // Scales the chosen slots to the full range. With weights of 5 done, 20 chosen and 100 in
        // the whole set, the gauge gets 5 * 100 / 20 = 25.
        m_controls.setGauge(weight * fullWeight / chosen.weight());
        m_waits.pumpEvents();
        // Looked at after the events have run, since they may have closed the port. A lost
        // connection is reported first and rules out the message about the input, so the operator
        // gets one reason.
        const bool connected = stillConnected(connection, slot);
        if (connected && !capture->isAlive())
            m_controls.jobStopped(
                QStringLiteral("Проверка прервана на слоте %1: звуковой вход перестал работать.").arg(slot.Index));
        if (!connected || !capture->isAlive()) {
            // What was heard of this slot is cut short; the ones before stand.
            report.slots[slot.Index] = {};
            realTime.reset();
            judge(report, sounds, extraDelay);
            m_heardSoFar = std::move(report);
            return std::nullopt;
        }
    }

    realTime.reset();

    judge(report, sounds, extraDelay);

    m_controls.setGauge(FullGauge);
    lock.release();
    m_controls.setGaugeVisible(false);
    return report;
}

void VerifyJob::judge(VerifyReport &report, const SoundMatch::Sounds &sounds, int extraDelayMs)
{
    // One matcher serves all slots, as a stretch is compared with the whole set. An entry with
    // played set must also have heard set, which hear() ensures; the others keep their default
    // match.
    const SoundMatch match(sounds);
    const SoundMatch::Starts starts = soundStarts(extraDelayMs);
    for (const SoundSlot &slot : soundSlots()) {
        SlotHearing &hearing = report.slots[slot.Index];
        if (hearing.played)
            hearing.match = match.judge(slot.Index, *hearing.heard, starts);
    }
}

SoundMatch::Starts VerifyJob::soundStarts(int extraDelayMs)
{
    // The line's times and the input's agree to a frame or two either way.
    constexpr int SlackMs = 2 * SoundMatch::FrameMs;
    // Counted from the start of the stretch, where the slot byte lies at 100 ms. Without extra
    // delay the range is 100 less the slack to 400; a delay of 150 ms puts the lower end below
    // zero, before the stretch begins.
    return {EarlyMs - extraDelayMs - SlackMs, EarlyMs + MaxStartMs};
}

std::chrono::milliseconds VerifyJob::timeLeftAt(const SoundSlot &from, const SlotSelection &chosen)
{
    // Adds up the fixed waits of this slot and the later chosen ones. Settling of the input and
    // waiting for late samples are left out, so the job can take longer.
    int left = 0;
    for (const SoundSlot &slot : soundSlots()) {
        if (slot.Index >= from.Index && HasFile(slot) && chosen.contains(slot.Index))
            left += 2 * PacingMs + slot.RecordWindowMs + LateMs + PauseMs;
    }
    return std::chrono::milliseconds(left);
}

std::chrono::microseconds VerifyJob::slotByteLead()
{
    // Two paced sends, then the time the slot byte itself spends on the line.
    return ms(2 * PacingMs) + std::chrono::microseconds(LineByteUs);
}

SlotHearing VerifyJob::hear(const SoundInput::Capture &capture, const SoundSlot &slot, Waits::TimePoint played,
                            std::shared_ptr<const DecodedSound> source)
{
    // The stretch for a 3000 ms window is 100 + 3000 + 400 = 3500 ms long.
    const Waits::TimePoint from = played - ms(EarlyMs);
    const Waits::TimePoint to = played + ms(slot.RecordWindowMs + LateMs);
    // The caller has already waited past the end of the stretch, so this loop covers samples
    // handed over late. It gives up after 2000 ms or when the input dies, and takes what there is;
    // verify() then discards the slot if the input is dead.
    for (int waited = 0; !capture.hasHeard(to) && capture.isAlive() && waited < HeardWithinMs; waited += StepMs)
        m_waits.wait(StepMs);
    SlotHearing hearing;
    hearing.played = true;
    hearing.source = std::move(source);
    hearing.heard = std::make_shared<const DecodedSound>(capture.heard(from, to));
    // The stretch begins EarlyMs before the slot byte, which therefore lies at that offset in it.
    hearing.playedAtMs = EarlyMs;
    return hearing;
}

bool VerifyJob::stillConnected(quint64 connection, const SoundSlot &slot)
{
    // An open port is not enough: after a reconnection the number differs, and the device may be
    // another one.
    if (m_link.isOpen() && m_link.connection() == connection)
        return true;
    m_controls.jobStopped(
        QStringLiteral("Проверка прервана на слоте %1: устройство отключено. Проверьте устройство заново.")
            .arg(slot.Index));
    return false;
}
