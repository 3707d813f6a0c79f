/*
 * Takes a job's callbacks, tells the operator about them and remembers what is needed once the job
 * is over. Each slot reached leaves a mark in the gang's log of sent bytes, and sentSlots() later
 * cuts that log at the marks. Times are counted from jobStarting(), so it has to come before the
 * slots. Findings are shown at most once, whichever callback brings them first.
 */
#include "TerminalControls.h"

#include "CliTexts.h"
#include "Commands.h"
#include "Console.h"
#include "GangLink.h"
#include "JobTexts.h"
#include "ProgressView.h"
#include "SoundSlot.h"

TerminalControls::TerminalControls(Console &console, GangLink &gang, int extraDelayMs, bool goOnDespiteFindings)
    : m_console(console)
    , m_gang(gang)
    , m_delay(extraDelayMs)
    , m_goOn(goOnDespiteFindings)
    , m_start(gang.now())
{
}

void TerminalControls::jobStarting()
{
    m_start = m_gang.now();
}

void TerminalControls::setGauge(int percent)
{
    // Without a view the gauge is simply dropped.
    if (m_view)
        m_view->gauge(percent);
}

void TerminalControls::soundSetChecked(const SoundSetReport &report)
{
    m_report = report;
    // What needs no answer is still worth knowing; what does is shown with
    // the answer.
    if (!report.isClean() && !report.needsAnswer() && !m_findingsShown)
        showFindings(report);
}

bool TerminalControls::confirmSoundSetProblems(const SoundSetReport &report)
{
    m_report = report;
    if (!m_findingsShown) {
        showFindings(report);
        m_console.tell(m_goOn ? QStringLiteral("Вместо отсутствующих и неисправных файлов устройство запишет "
                                               "сигнал ошибки; запись идёт (--yes).")
                              : CliTexts::findingsRefused());
    }
    // The answer comes from the setting made at construction, not from a question to the operator,
    // and is the same if the findings were already shown.
    m_findingsRefused = !m_goOn;
    return m_goOn;
}

void TerminalControls::showFindings(const SoundSetReport &report)
{
    m_findingsShown = true;
    m_console.tell(QStringLiteral("Проверка звуков перед записью (%1):").arg(report.folder));
    for (const QString &line : report.lines())
        m_console.tell(QStringLiteral("  ") + line);
}

void TerminalControls::slotsWithoutFile(const SlotSelection &left)
{
    m_withoutFile = left;
    m_console.tell(JobTexts::noFileNotRecorded(left));
}

void TerminalControls::jobRefused(const QString &text)
{
    m_refusal = text;
    m_console.tell(text);
}

void TerminalControls::soundSetRefused(const QString &text)
{
    // Marked apart from the text, so a refused set can be told from other refusals, which
    // jobRefused() records the same way.
    m_setRefused = true;
    jobRefused(text);
}

void TerminalControls::slotReached(const SoundSlot &slot)
{
    m_gang.setSlot(slot.Index);
    // The log's present size is where this slot's bytes will begin, so the mark must be set before
    // any of them is sent.
    m_slots << SlotStart{slot.Index, m_gang.sent().size(), m_gang.now()};
    if (m_view)
        m_view->slotReached(slot);
}

QList<TerminalControls::SentSlot> TerminalControls::sentSlots(qsizetype until) const
{
    QList<SentSlot> sent;
    const QByteArray &all = m_gang.sent();
    // A negative until takes the whole log; a larger one is cut to its size. The limit closes the
    // last slot only: with marks at 0 and 6 and an end of 10, the slots get bytes 0–5 and 6–9.
    const qsizetype end = until < 0 ? all.size() : qMin(until, all.size());
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        const SlotStart &start = m_slots[i];
        const qsizetype to = i + 1 < m_slots.size() ? m_slots[i + 1].firstByte : end;
        Waits::TimePoint at = start.reachedAt;
        // A slot that sent nothing keeps the time it was reached, as there may be no byte at that
        // index to ask about.
        if (to > start.firstByte)
            at = m_gang.sentAt(start.firstByte);
        // The slot byte follows the record or play command.
        for (qsizetype k = start.firstByte; k + 1 < to; ++k) {
            // The first record or play command gives the start time, taken from the byte after it.
            // The loop stops one short of the slot's end so that this byte is still the slot's
            // own. With no such command the first byte's time stands.
            const auto command = static_cast<quint8>(all[k]);
            if (command == CmdRecord || command == CmdPlay) {
                at = m_gang.sentAt(k + 1);
                break;
            }
        }
        sent << SentSlot{start.slot, std::chrono::duration_cast<std::chrono::microseconds>(at - m_start),
                         all.mid(start.firstByte, to - start.firstByte)};
    }
    return sent;
}
