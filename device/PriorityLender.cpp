#include "PriorityLender.h"

#include <cerrno>
#include <csignal>

#include <sched.h>
#include <unistd.h>

namespace {

// A signal handler reaches nothing but this: the lender of the program's one
// set of waits, while it exists.
std::atomic<pid_t> s_lender{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Dropping to the ordinary class is one system call and always allowed
// (SCHED_RESET_ON_FORK kept, as RealtimeKit set it).
void toOrdinary(pid_t thread)
{
    const sched_param ordinary{0};
    ::sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary);
}

void onCpuLimit(int)
{
    const int saved = errno;
    if (const pid_t thread = s_lender.load(); thread != 0)
        toOrdinary(thread);
    errno = saved;
}

} // namespace

PriorityLender::PriorityLender()
{
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    ::pthread_mutex_init(&m_mutex, &attributes);
    ::pthread_mutexattr_destroy(&attributes);

    m_worker = std::thread([this] { run(); });
    m_started.acquire();
    s_lender = m_thread;

    struct sigaction action{};
    action.sa_handler = onCpuLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXCPU, &action, nullptr);
}

PriorityLender::~PriorityLender()
{
    std::signal(SIGXCPU, SIG_DFL);
    s_lender = 0;
    m_quit = true;
    m_asked.release();
    m_worker.join();
    ::pthread_mutex_destroy(&m_mutex);
}

void PriorityLender::run()
{
    m_thread = ::gettid();
    m_started.release();
    for (;;) {
        m_asked.acquire();
        if (m_quit)
            return;
        // Waiting here is the loan; getting the mutex is its end.
        ::pthread_mutex_lock(&m_mutex);
        ::pthread_mutex_unlock(&m_mutex);
    }
}

bool PriorityLender::holdsRealTime() const
{
    const int policy = ::sched_getscheduler(m_thread) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO;
}

void PriorityLender::dropRealTime()
{
    toOrdinary(m_thread);
}

void PriorityLender::lend()
{
    ::pthread_mutex_lock(&m_mutex);
    m_asked.release();
}

void PriorityLender::takeBack()
{
    ::pthread_mutex_unlock(&m_mutex);
}
