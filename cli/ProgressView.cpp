#include "ProgressView.h"

#include "CliTexts.h"
#include "Console.h"
#include "GangLink.h"
#include "RecordAllJob.h"
#include "SoundSlot.h"
#include "VerifyJob.h"

namespace {

constexpr int BarWidth = 20;
constexpr int FullGauge = 100;

QString bar(int percent)
{
    const int filled = qBound(0, percent, FullGauge) * BarWidth / FullGauge;
    return QLatin1Char('[') + QString(filled, QChar(0x2588)) + QString(BarWidth - filled, QChar(0x2591))
        + QLatin1Char(']');
}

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
    m_slot = &slot;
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

void ProgressView::tellDrops()
{
    for (int i = 0; i < m_gang.size(); ++i) {
        const GangLink::Port &port = m_gang.port(i);
        if (!port.dropped || m_dropTold[std::size_t(i)])
            continue;
        m_dropTold[std::size_t(i)] = true;
        m_console.tell(QStringLiteral("%1: %2").arg(port.name, CliTexts::failedAt(port.failedSlot, port.failure)));
    }
}

void ProgressView::redraw()
{
    if (!m_console.isTerminal())
        return;
    QStringList lines;
    for (int i = 0; i < m_gang.size(); ++i)
        lines << portLine(i);
    m_console.showLive(lines);
}

QString ProgressView::portLine(int index) const
{
    const GangLink::Port &port = m_gang.port(index);
    const QString name = port.name.leftJustified(m_nameWidth);
    if (port.dropped)
        return QStringLiteral("%1  %2").arg(name, CliTexts::failedAt(port.failedSlot, port.failure));
    const QString left = QStringLiteral("осталось %1").arg(CliTexts::time(timeLeft()));
    if (m_job == Job::Erase)
        return QStringLiteral("%1  %2 стирание  %3").arg(name, bar(m_percent), left);
    if (!m_slot)
        return QStringLiteral("%1  %2 подготовка").arg(name, bar(m_percent));
    return QStringLiteral("%1  %2 %3%4/%5 %6  %7")
        .arg(name, bar(m_percent), m_job == Job::Verify ? QStringLiteral("проверка ") : QString())
        .arg(m_chosen.positionOf(m_slot->Index))
        .arg(m_chosen.count())
        .arg(m_slot->caption(), left);
}

std::chrono::milliseconds ProgressView::timeLeft() const
{
    if (m_job == Job::Record || m_job == Job::Verify) {
        const auto elapsed = std::chrono::milliseconds(m_sinceMark.elapsed());
        return std::max(std::chrono::milliseconds(0), m_leftAtMark - elapsed);
    }
    // The erase reports no progress of its own: its fixed gauge is the
    // measure, and the time it took so far says how fast it runs.
    if (m_percent <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(m_sinceStart.elapsed() * (FullGauge - m_percent) / m_percent);
}
