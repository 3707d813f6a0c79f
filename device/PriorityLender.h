#pragma once

#include <atomic>
#include <semaphore>
#include <thread>

#include <pthread.h>
#include <sys/types.h>

// A thread that does nothing but hold a real-time priority granted to it,
// and lends it to the thread that calls lend(): that thread then holds a
// priority-inheriting mutex the lender waits for, and the kernel runs the
// holder at the lender's priority until takeBack() lets go of it.
//
// An unprivileged thread may always lower its own priority but never raise
// it again, and RealtimeKit grants one only a few dozen times in 20 s. Made
// real-time itself, the user-interface thread would have to stay raised
// through its pump points (painting, the operator's dialogs, the verify's
// comparison) or ask again after each. Lent, the priority covers exactly the
// sleep and the write before each byte, as a direct SCHED_FIFO does, and is
// taken back for everything else without a new request.
//
// RLIMIT_RTTIME applies to a borrower too. Where its soft limit is reached
// (a stretch that long on the CPU without sleeping: a runaway write), the
// kernel's SIGXCPU drops the lender to the ordinary class, so the borrower
// goes with it, instead of ending the program, and before the hard limit
// would kill it.
class PriorityLender final
{
public:
    PriorityLender();
    ~PriorityLender();

    PriorityLender(const PriorityLender &) = delete;
    PriorityLender &operator=(const PriorityLender &) = delete;

    // The lender's kernel thread id, for the grant.
    pid_t threadId() const { return m_thread; }
    // Whether the lender holds a real-time priority now: a grant, not yet
    // lost to the CPU limit, RealtimeKit's own watchdog or dropRealTime().
    bool holdsRealTime() const;
    // Back to the ordinary class, which needs no permission.
    void dropRealTime();

    // The calling thread runs at the lender's priority until takeBack();
    // one thread at a time, not nested.
    void lend();
    void takeBack();

private:
    void run();

    pthread_mutex_t m_mutex;
    std::counting_semaphore<> m_asked{0};
    std::binary_semaphore m_started{0};
    std::atomic<bool> m_quit{false};
    pid_t m_thread = 0;
    std::thread m_worker;
};
