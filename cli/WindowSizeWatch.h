#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

// The terminal's changes of size (SIGWINCH), heard on a thread of its own: a
// job holds the main thread in its waits for seconds at a time, and the
// progress block must be redrawn for the new width at once, not at the next
// slot. Made before any other thread starts, so that every later thread
// inherits the blocked signal and only this one takes it.
class WindowSizeWatch final
{
public:
    // resized runs on the watching thread.
    explicit WindowSizeWatch(std::function<void()> resized);
    ~WindowSizeWatch();

    WindowSizeWatch(const WindowSizeWatch &) = delete;
    WindowSizeWatch &operator=(const WindowSizeWatch &) = delete;

private:
    void watch();

    std::function<void()> m_resized;
    sigset_t m_previous{};
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};
