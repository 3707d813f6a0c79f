/*
 * Runs a job's body and, from the calls the body makes on the way, works out the one line its
 * journal gets. run() clears the notes, the overridden controls fill them while passing each call
 * on to the inner controls, and write() turns them into a JournalEntry. The notes are single
 * members, so one object follows one job at a time. The shift id is made once per object and is
 * shared by all its lines.
 */
#include "JournalledControls.h"

#include "EComPort.h"
#include "ExtraDelay.h"
#include "JobPriorities.h"
#include "JobTexts.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "JsonParts.h"
#include "SoundSlot.h"

// The inner controls, the journal and the priorities are held by reference and must outlive this
// object; tell may be empty.
JournalledControls::JournalledControls(JobControls &inner, Journal &journal, JobPriorities &priorities,
                                       QString frontEnd, std::function<void(const QString &)> tell)
    : m_inner(inner)
    , m_journal(journal)
    , m_priorities(priorities)
    , m_frontEnd(std::move(frontEnd))
    , m_tell(std::move(tell))
{
}

bool JournalledControls::run(const Job &job, const std::function<bool()> &body)
{
    // A first value from the delay field, replaced if the job reports through delayUsed() what it
    // really used.
    m_delay = job.set ? std::optional<int>(extraDelayMs(m_inner.delayText())) : std::nullopt;
    m_check.reset();
    m_declined = false;
    m_refusal.clear();
    m_stop.clear();
    m_signalled = false;
    m_slot = -1;
    m_withoutFile.clear();
    m_heard.reset();
    // Cleared with the other notes, so that the priority read in write() belongs to this job
    // alone.
    m_priorities.clear();
    bool ranToEnd = false;
    try {
        ranToEnd = body();
    } catch (const EComPort &error) {
        // The line has to be written before the rethrow, which leaves this function; the caller
        // then gets the original error.
        write(job, false, error.message());
        throw;
    }
    write(job, ranToEnd, {});
    return ranToEnd;
}

void JournalledControls::write(const Job &job, bool ranToEnd, const QString &error)
{
    if (!m_journal.isKept())
        return;
    JournalEntry entry;
    entry.frontEnd = m_frontEnd;
    entry.shift = m_shift;
    entry.job = job.name;
    // The slots the job was to go through: those the set has no file for
    // were left out before it started.
    entry.chosenSlots = job.chosenSlots;
    // For chosen slots 3, 4, 7 with no file for 4, the line says 3, 7.
    for (const int slot : std::as_const(m_withoutFile))
        entry.chosenSlots.removeAll(slot);
    entry.port = job.port;
    entry.setAdapterOf(job.port);
    if (job.set)
        entry.setSoundSet(*job.set, m_delay.value_or(0));
    // Earned: done only where the job says it ran to its end.
    entry.outcome = QStringLiteral("failed");
    // The order of these branches decides between competing notes. A job that ran to its end is
    // done even if a signal came late, and a serial error keeps a signalled job from being called
    // stopped.
    if (ranToEnd) {
        entry.outcome = QStringLiteral("done");
    } else if (m_signalled && error.isEmpty()) {
        entry.outcome = QStringLiteral("stopped");
        entry.slot = m_slot;
        entry.message = JobTexts::stoppedBySignal(m_slot);
    } else if (!m_refusal.isEmpty()) {
        entry.outcome = QStringLiteral("refused");
        entry.message = m_refusal;
    } else if (m_declined) {
        entry.outcome = QStringLiteral("refused");
        entry.message = JobTexts::findingsDeclined();
    } else {
        entry.slot = m_slot;
        // A serial error says more than the job's own stop text, and the general wording is left
        // for a job that gave no reason.
        entry.message = !error.isEmpty() ? error : !m_stop.isEmpty() ? m_stop : JobTexts::unfinished();
        // Only a job with a set goes through slots, so an erase keeps the serial error's text
        // unchanged.
        if (!error.isEmpty() && m_slot < 0 && job.set)
            entry.message = JobTexts::beforeFirstSlot(error);
    }
    if (m_check)
        entry.findings = m_check->findings;
    if (m_heard) {
        entry.verify = JsonParts::verifyCounts(*m_heard);
        // The verify carries the job's outcome too, since JournalTexts::verify reads it there to
        // tell a whole verify from a broken-off one.
        entry.verify.insert(QStringLiteral("outcome"), entry.outcome);
    }
    entry.priority = m_priorities.of();
    const QString problem = m_journal.append(entry.toJson());
    // The journal returns its trouble only the first time, so the operator is not told again after
    // each job.
    if (!problem.isEmpty() && m_tell)
        m_tell(problem);
}

void JournalledControls::delayUsed(int ms)
{
    m_delay = ms;
    m_inner.delayUsed(ms);
}

void JournalledControls::soundSetChecked(const SoundSetReport &report)
{
    m_check = report;
    m_inner.soundSetChecked(report);
}

bool JournalledControls::confirmSoundSetProblems(const SoundSetReport &report)
{
    m_check = report;
    const bool goOn = m_inner.confirmSoundSetProblems(report);
    // Assigned either way, so a later yes undoes an earlier no.
    m_declined = !goOn;
    return goOn;
}

void JournalledControls::jobRefused(const QString &text)
{
    m_refusal = text;
    m_inner.jobRefused(text);
}

void JournalledControls::soundSetRefused(const QString &text)
{
    m_refusal = text;
    m_inner.soundSetRefused(text);
}

void JournalledControls::jobStopped(const QString &text)
{
    // Only the explanation is kept: without a signal, the outcome is still "failed".
    m_stop = text;
    m_inner.jobStopped(text);
}

void JournalledControls::slotsWithoutFile(const SlotSelection &left)
{
    m_withoutFile = left.slots();
    m_inner.slotsWithoutFile(left);
}

void JournalledControls::slotReached(const SoundSlot &slot)
{
    // Slot 0's turn is only the start of the record-all: a job that fails
    // there failed before its first slot, not "на слоте 0".
    if (HasFile(slot))
        m_slot = slot.Index;
    m_inner.slotReached(slot);
}
