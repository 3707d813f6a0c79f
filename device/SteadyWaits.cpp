#include "SteadyWaits.h"

#include <QCoreApplication>

#include <thread>

void SteadyWaits::wait(int ms)
{
    if (ms <= 0)
        return;
    const auto now = Clock::now();
    auto start = now;
    if (m_lastDeadline && now - *m_lastDeadline < std::chrono::milliseconds(1))
        start = *m_lastDeadline;
    const auto deadline = start + std::chrono::milliseconds(ms);
    std::this_thread::sleep_until(deadline);
    m_lastDeadline = deadline;
}

void SteadyWaits::pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
