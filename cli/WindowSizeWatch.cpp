#include "WindowSizeWatch.h"

#include <pthread.h>

namespace {

sigset_t resizeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGWINCH);
    return set;
}

} // namespace

WindowSizeWatch::WindowSizeWatch(std::function<void()> resized)
    : m_resized(std::move(resized))
{
    // Blocked everywhere, taken by sigwait: no handler runs inside a wait or
    // a write of the job, and none cuts a sleep short.
    const sigset_t set = resizeSignal();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    m_thread = std::thread([this] { watch(); });
}

WindowSizeWatch::~WindowSizeWatch()
{
    m_ending = true;
    ::pthread_kill(m_thread.native_handle(), SIGWINCH);
    m_thread.join();
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void WindowSizeWatch::watch()
{
    const sigset_t set = resizeSignal();
    for (;;) {
        int signo = 0;
        if (::sigwait(&set, &signo) != 0)
            return;
        if (m_ending)
            return;
        m_resized();
    }
}
