#pragma once

#include <pulse/thread-mainloop.h>

// A PulseAudio threaded main loop's lock as a scope: the loop's own thread
// runs the server's callbacks while the lock is not held.
class PulseLoopLock final
{
public:
    explicit PulseLoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~PulseLoopLock() { pa_threaded_mainloop_unlock(m_loop); }

    PulseLoopLock(const PulseLoopLock &) = delete;
    PulseLoopLock &operator=(const PulseLoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};
