#pragma once

#include <atomic>
#include <thread>
#include <vector>

// One spinning thread per core for as long as it lives: the machine as an
// operator's laptop is when something else is busy.
class BusyCores final
{
public:
    explicit BusyCores(unsigned count = std::thread::hardware_concurrency())
    {
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

    std::size_t count() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
