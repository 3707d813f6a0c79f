#include "RealTimePriority.h"

#include "PriorityLender.h"
#include "RealtimeKit.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

bool setRealTime(bool on)
{
    const sched_param param{on ? RealTimePriority::Level : 0};
    return ::pthread_setschedparam(::pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

bool mayTakeRealTime()
{
    return setRealTime(true) && setRealTime(false);
}

// RealtimeKit grants nothing to a process whose hard RLIMIT_RTTIME is
// above its maximum. The soft limit at half of it brings SIGXCPU, on which
// the lender gives its priority up, well before the hard limit's SIGKILL.
bool limitRealTimeCpu(long long maxUs)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const auto most = static_cast<rlim_t>(maxUs);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > most)
        limit.rlim_max = most;
    limit.rlim_cur = limit.rlim_max / 2;
    return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

} // namespace

RealTimePriority::RealTimePriority()
    : m_direct(mayTakeRealTime())
{
}

RealTimePriority::~RealTimePriority()
{
    lower();
    if (m_lending)
        m_lender->dropRealTime();
}

void RealTimePriority::jobBegins()
{
    m_inJob = true;
    m_directRefused = false;
    // Looked at afresh: the limits may have changed since the last job.
    m_direct = mayTakeRealTime();
    if (m_direct) {
        m_jobPriority = Waits::Priority::Fifo;
        return;
    }
    m_lending = askRealtimeKit();
    m_jobPriority = m_lending ? Waits::Priority::RealtimeKit : Waits::Priority::Normal;
}

void RealTimePriority::jobEnds()
{
    lower();
    if (m_lending) {
        // Lost in mid-job (the CPU limit, RealtimeKit's watchdog): from then
        // on the waits slept as everything else does.
        if (!m_lender->holdsRealTime())
            m_jobPriority = Waits::Priority::Normal;
        m_lender->dropRealTime();
        m_lending = false;
    }
    if (m_directRefused)
        m_jobPriority = Waits::Priority::Normal;
    m_inJob = false;
}

bool RealTimePriority::askRealtimeKit()
{
    const std::optional<RealtimeKit::Terms> terms = RealtimeKit::terms();
    if (!terms || terms->maxPriority < Level || terms->rtTimeUsMax <= 0)
        return false;
    if (!limitRealTimeCpu(terms->rtTimeUsMax))
        return false;
    if (!m_lender)
        m_lender = std::make_unique<PriorityLender>();
    // A service that says yes and grants nothing is not taken at its word.
    return RealtimeKit::makeThreadRealtime(m_lender->threadId(), Level) && m_lender->holdsRealTime();
}

void RealTimePriority::raise()
{
    if (m_raised != Raised::No)
        return;
    if (m_direct) {
        if (setRealTime(true))
            m_raised = Raised::Itself;
        else if (m_inJob)
            m_directRefused = true;
    } else if (m_lending) {
        m_lender->lend();
        m_raised = Raised::Lent;
    }
}

void RealTimePriority::lower()
{
    switch (m_raised) {
    case Raised::Itself:
        // Lowering is always allowed; should it fail, the next raise finds
        // the thread raised already, which is where it is.
        if (!setRealTime(false))
            return;
        break;
    case Raised::Lent:
        m_lender->takeBack();
        break;
    case Raised::No:
        return;
    }
    m_raised = Raised::No;
}
