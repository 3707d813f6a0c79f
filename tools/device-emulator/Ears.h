#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

// The device's audio input: what the computer plays, heard from the default
// sink's monitor without a break from the emulator's start, so a recording is
// cut out of it by the byte times afterwards instead of by opening a stream
// late. Every sample carries a steady-clock time (the read time less the
// stream's latency); the server's latency figures are far off for the first
// second or two of a stream, so the times are the median of the last half
// second of estimates and count as settled only after that has passed.
class Ears final
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int Rate = 44100;

    // zero: the emulator's start; every time below is counted from it.
    explicit Ears(Clock::time_point zero);
    ~Ears();

    Ears(const Ears &) = delete;
    Ears &operator=(const Ears &) = delete;

    // Connects and starts hearing; false, with a reason, when no sound server
    // is reachable.
    bool start(std::string &error);
    // false once hearing has failed; failure() says why.
    bool isHearing() const { return m_hearing.load(); }
    std::string failure() const;
    // Whether the time stamps have settled: from then on what is played is
    // found where it belongs. Nothing is heard before the stream is up, and
    // on a new server that takes a second or more.
    bool isSettled() const;

    // Whether everything played before `until` has been heard and the time
    // stamps have settled, so cut() would give the final answer.
    bool hasHeard(std::chrono::microseconds until) const;
    // Waits up to timeout for hasHeard(until).
    bool waitUntilHeard(std::chrono::microseconds until, std::chrono::milliseconds timeout) const;

    // The sound played over [from, from + length), mono at Rate; silence
    // where nothing was heard (before the start, or too long ago).
    std::vector<std::int16_t> cut(std::chrono::microseconds from, std::chrono::microseconds length) const;

private:
    void listen();
    void noteLatency(Clock::time_point readAt, std::uint64_t latencyUs);
    std::int64_t frameAt(std::chrono::microseconds t) const;
    bool heardLocked(std::chrono::microseconds until) const;

    const Clock::time_point m_zero;
    pa_simple *m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_hearing{false};
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_grown;
    // The last RingFrames samples; frame i lives at i % RingFrames.
    std::vector<std::int16_t> m_ring;
    std::int64_t m_frames = 0;
    // Estimates of the time of frame 0 (ns since m_zero), one per read.
    std::deque<std::int64_t> m_originEstimates;
    std::int64_t m_originNs = 0;
    bool m_settled = false;
    std::string m_failure;
};
