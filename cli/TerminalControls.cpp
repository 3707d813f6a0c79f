#include "TerminalControls.h"

#include "CliTexts.h"
#include "Console.h"
#include "GangLink.h"
#include "ProgressView.h"
#include "SoundSlot.h"

TerminalControls::TerminalControls(Console &console, GangLink &gang, int extraDelayMs, bool goOnDespiteFindings)
    : m_console(console)
    , m_gang(gang)
    , m_delay(extraDelayMs)
    , m_goOn(goOnDespiteFindings)
{
}

void TerminalControls::jobStarting()
{
    m_start = std::chrono::steady_clock::now();
}

void TerminalControls::setGauge(int percent)
{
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

void TerminalControls::jobRefused(const QString &text)
{
    m_refusal = text;
    m_console.tell(text);
}

void TerminalControls::slotReached(const SoundSlot &slot)
{
    m_gang.setSlot(slot.Index);
    m_slots << SlotStart{slot.Index,
                         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start),
                         m_gang.sent().size()};
    if (m_view)
        m_view->slotReached(slot);
}
