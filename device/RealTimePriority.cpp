#include "RealTimePriority.h"

#include "RealtimeKit.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Always allowed; SCHED_RESET_ON_FORK, which RealtimeKit sets, stays (only
// a privileged thread may clear it).
void toOrdinary(pid_t thread)
{
    const sched_param ordinary{0};
    ::sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary);
}

bool isRealTime(pid_t thread)
{
    const int policy = ::sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO;
}

// What RealtimeKit made of the thread, as the kernel has it: its class is
// the service's choice, not ours.
Waits::Priority grantedPriority(pid_t thread)
{
    Waits::Priority granted;
    granted.through = Waits::Priority::Through::RealtimeKit;
    const int policy = ::sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
    granted.schedulingClass = policy == SCHED_FIFO ? Waits::Priority::Class::Fifo : Waits::Priority::Class::RoundRobin;
    sched_param param{};
    granted.level = ::sched_getparam(thread, &param) == 0 ? param.sched_priority : RealTimePriority::Level;
    return granted;
}

// RealtimeKit grants nothing to a process whose hard RLIMIT_RTTIME is
// above its maximum; the soft limit at half of it brings SIGXCPU first.
bool limitRealTimeCpu(long long maxUs, std::optional<rlimit> &before)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    before = limit;
    const auto most = static_cast<rlim_t>(maxUs);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > most)
        limit.rlim_max = most;
    limit.rlim_cur = limit.rlim_max / 2;
    return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Back as it was: the hard limit, where this process may raise it again
// (root may), and the soft one up to it.
void restoreRealTimeCpu(std::optional<rlimit> &before)
{
    if (!before)
        return;
    rlimit now{};
    if (::getrlimit(RLIMIT_RTTIME, &now) == 0) {
        rlimit back = *before;
        if (::setrlimit(RLIMIT_RTTIME, &back) != 0) {
            back.rlim_max = now.rlim_max;
            back.rlim_cur = before->rlim_cur == RLIM_INFINITY || before->rlim_cur > now.rlim_max ? now.rlim_max
                                                                                                 : before->rlim_cur;
            ::setrlimit(RLIMIT_RTTIME, &back);
        }
    }
    before.reset();
}

// A signal handler reaches nothing but this: the thread RealtimeKit made
// real-time, while a job holds it.
std::atomic<pid_t> s_granted{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void onCpuLimit(int)
{
    const int saved = errno;
    if (const pid_t thread = s_granted.load(); thread != 0)
        toOrdinary(thread);
    errno = saved;
}

void catchCpuLimit(bool on)
{
    struct sigaction action{};
    action.sa_handler = on ? onCpuLimit : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXCPU, &action, nullptr);
}

// Asks for this thread, with RLIMIT_RTTIME set as the service wants it.
bool askRealtimeKit(std::optional<rlimit> &before)
{
    const std::optional<RealtimeKit::Terms> terms = RealtimeKit::terms();
    if (!terms || terms->maxPriority < RealTimePriority::Level || terms->rtTimeUsMax <= 0)
        return false;
    if (!limitRealTimeCpu(terms->rtTimeUsMax, before)) {
        restoreRealTimeCpu(before);
        return false;
    }
    const pid_t self = ::gettid();
    // Caught before the grant: the soft limit may be reached at once.
    s_granted = self;
    catchCpuLimit(true);
    // A service that says yes and grants nothing is not taken at its word.
    if (RealtimeKit::makeThreadRealtime(self, RealTimePriority::Level) && isRealTime(self))
        return true;
    catchCpuLimit(false);
    s_granted = 0;
    restoreRealTimeCpu(before);
    return false;
}

} // namespace

RealTimePriority::RealTimePriority()
    : m_direct(mayTakeRealTime())
{
}

RealTimePriority::~RealTimePriority()
{
    if (m_inJob)
        jobEnds();
    lower();
}

void RealTimePriority::jobBegins()
{
    m_inJob = true;
    m_directRefused = false;
    // Looked at afresh: the limits may have changed since the last job.
    m_direct = mayTakeRealTime();
    if (m_direct) {
        m_jobPriority = {Waits::Priority::Through::Direct, Waits::Priority::Class::Fifo, Level};
        raise();
        m_holding = m_raised;
        return;
    }
    m_granted = askRealtimeKit(m_rtTimeBefore);
    m_jobPriority = m_granted ? grantedPriority(::gettid()) : Waits::Priority{};
}

void RealTimePriority::jobEnds()
{
    if (m_granted) {
        const pid_t self = ::gettid();
        // Lost in mid-job (the CPU limit, RealtimeKit's watchdog): from then
        // on the waits slept as everything else does.
        if (!isRealTime(self))
            m_jobPriority = {};
        toOrdinary(self);
        catchCpuLimit(false);
        s_granted = 0;
        m_granted = false;
        restoreRealTimeCpu(m_rtTimeBefore);
    }
    if (m_holding) {
        m_holding = false;
        lower();
    }
    if (m_directRefused)
        m_jobPriority = {};
    m_inJob = false;
}

void RealTimePriority::raise()
{
    if (!m_direct || m_raised)
        return;
    m_raised = setRealTime(true);
    if (!m_raised && m_inJob)
        m_directRefused = true;
}

void RealTimePriority::lower()
{
    // Held to the job's end. Lowering is always allowed; should it fail,
    // the next raise finds the thread raised already, which is where it is.
    if (m_holding)
        return;
    if (m_raised)
        m_raised = !setRealTime(false);
}
