/*
 * Shows how a job on the gang goes, as live lines on a terminal and as plain notes elsewhere.
 * slotReached() and gauge() store the new position, tell of newly dropped ports and redraw;
 * finish() does the last two once more and keeps the block. The lines are built afresh from one
 * shared slot, percentage and pair of clocks, so the ports differ only in name.
 */
#include "ProgressView.h"

#include "CliTexts.h"
#include "Console.h"
#include "GangLink.h"
#include "ProgressLine.h"
#include "RecordAllJob.h"
#include "SoundSlot.h"
#include "VerifyJob.h"

namespace {

constexpr int FullGauge = 100;

} // namespace

ProgressView::ProgressView(Console &console, const GangLink &gang, Job job, int extraDelayMs, SlotSelection chosen)
    : m_console(console)
    , m_gang(gang)
    , m_job(job)
    , m_delay(extraDelayMs)
    , m_chosen(chosen)
{
    m_sinceStart.start();
    m_sinceMark.start();
    // Ports left out before the job have been told of already.
    for (int i = 0; i < m_gang.size(); ++i) {
        m_dropTold.push_back(m_gang.port(i).dropped);
        m_nameWidth = qMax(m_nameWidth, m_gang.port(i).name.size());
    }
    if (m_job == Job::Erase)
        m_console.note(QStringLiteral("стирание…"));
    if (m_job == Job::Verify)
        m_console.note(QStringLiteral("проверка: устройство играет каждый слот, программа слушает звуковой вход"));
}

void ProgressView::slotReached(const SoundSlot &slot)
{
    // Only the address is kept and later redraws read through it, so the slot has to outlive them.
    m_slot = &slot;
    // Set together with the clock below: timeLeft() counts down from this estimate by the time
    // since the mark.
    m_leftAtMark = m_job == Job::Verify ? VerifyJob::timeLeftAt(slot, m_chosen)
                                        : RecordAllJob::timeLeftAt(slot, m_delay, m_chosen);
    m_sinceMark.restart();
    tellDrops();
    if (!m_console.isTerminal() && HasFile(slot))
        m_console.note(QStringLiteral("%1слот %2/%3 «%4», осталось %5")
                           .arg(m_job == Job::Verify ? QStringLiteral("проверка: ") : QString())
                           .arg(m_chosen.positionOf(slot.Index))
                           .arg(m_chosen.count())
                           .arg(slot.caption(), CliTexts::time(timeLeft())));
    redraw();
}

void ProgressView::gauge(int percent)
{
    // Zero marks the start of the work, so the erase estimate leaves out the time spent before it.
    if (percent == 0)
        m_sinceStart.restart();
    m_percent = percent;
    tellDrops();
    redraw();
}

void ProgressView::finish()
{
    tellDrops();
    redraw();
    m_console.keepLive();
}

// Runs before redraw() wherever both are called, so the message is out before the block is drawn
// without that port. m_dropTold keeps it to one message a port.
void ProgressView::tellDrops()
{
    for (int i = 0; i < m_gang.size(); ++i) {
        const GangLink::Port &port = m_gang.port(i);
        if (!port.dropped || m_dropTold[std::size_t(i)])
            continue;
        m_dropTold[std::size_t(i)] = true;
        m_console.tell(m_console.paint(QStringLiteral("%1: %2").arg(port.name, CliTexts::failedAt(port.failedSlot, port.failure)),
                                       Console::Tone::Bad));
    }
}

void ProgressView::redraw()
{
    if (!m_console.isTerminal())
        return;
    // A dropped port has been told of above the block, once; its bar goes.
    // A gang's verify shows the one device that plays.
    QList<ProgressLine> lines;
    // A soloPort() below zero singles out no device, and the ports still in the job are all shown.
    for (int i = 0; i < m_gang.size(); ++i) {
        if (!m_gang.port(i).dropped && (m_gang.soloPort() < 0 || m_gang.soloPort() == i))
            lines << portLine(i);
    }
    m_console.showLive(lines);
}

ProgressLine ProgressView::portLine(int index) const
{
    ProgressLine line;
    line.name = m_gang.port(index).name;
    line.nameWidth = m_nameWidth;
    line.percent = m_percent;
    if (m_job == Job::Erase) {
        line.step = QStringLiteral("стирание");
        line.left = CliTexts::time(timeLeft());
    } else if (!m_slot) {
        line.step = QStringLiteral("подготовка");
    } else {
        line.step = QStringLiteral("%1%2/%3")
                        .arg(m_job == Job::Verify ? QStringLiteral("проверка ") : QString())
                        .arg(m_chosen.positionOf(m_slot->Index))
                        .arg(m_chosen.count());
        line.caption = m_slot->caption();
        line.left = CliTexts::time(timeLeft());
    }
    return line;
}

std::chrono::milliseconds ProgressView::timeLeft() const
{
    // Counts down from the slot's estimate and stops at zero when the slot overruns: 27 s left at
    // the mark and 30 s gone gives 0.
    if (m_job == Job::Record || m_job == Job::Verify) {
        const auto elapsed = std::chrono::milliseconds(m_sinceMark.elapsed());
        return std::max(std::chrono::milliseconds(0), m_leftAtMark - elapsed);
    }
    // The erase reports no progress of its own: its fixed gauge is the
    // measure, and the time it took so far says how fast it runs.
    if (m_percent <= 0)
        return std::chrono::milliseconds(0);
    // Assumes an even pace: 8 s gone at 20 percent gives 8 * 80 / 20 = 32 s to go. The test above
    // keeps zero out of the division.
    return std::chrono::milliseconds(m_sinceStart.elapsed() * (FullGauge - m_percent) / m_percent);
}
