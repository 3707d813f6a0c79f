#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The device's audio input: what the computer plays, heard from the default
// sink's monitor without a break from the emulator's start, so a recording is
// cut out of it by the byte times afterwards instead of by opening a stream
// late. Every sample carries a steady-clock time, worked out from the
// server's timing figures: how much it had written for the stream at a
// moment it names, and how far the sink's monitor runs ahead of what the
// sink plays. Those are asked for every 50 ms and hold for their moment, so
// how late this process gets to run does not move the times. (The simple
// API's latency, read after each read, moved them by up to a block: on a
// monitor the latency is mostly negative, and it reports that as zero.)
// The times follow the low end of the last second of estimates and count as
// settled once two seconds have been heard and those agree.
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

    // How the capture is going: for the bench that checks it under load.
    struct Health
    {
        std::int64_t frames = 0;
        // How often samples came in.
        std::int64_t reads = 0;
        // The longest time between two of them.
        std::chrono::microseconds longestGap{0};
        // Frames the server left out (kept as silence) and the times it
        // said it had to drop some.
        std::int64_t holeFrames = 0;
        std::int64_t overflows = 0;
        // The time of frame 0 now in force, ns since the zero.
        std::int64_t originNs = 0;
    };
    Health health() const;
    // Frames by their index since the start: [first, first + count).
    std::vector<std::int16_t> frames(std::int64_t first, std::int64_t count) const;

private:
    struct LoopDeleter
    {
        void operator()(pa_threaded_mainloop *loop) const;
    };
    struct ContextDeleter
    {
        void operator()(pa_context *context) const;
    };
    struct StreamDeleter
    {
        void operator()(pa_stream *stream) const;
    };

    // Called on the sound server's thread.
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onRead(pa_stream *stream, std::size_t bytes, void *self);
    static void onOverflow(pa_stream *stream, void *self);
    static void onTiming(pa_stream *stream, void *self);
    static void onTimingDone(pa_stream *stream, int success, void *self);
    void read();
    void fail(const std::string &why);
    // One more estimate of the time of frame 0; with m_mutex held.
    void noteEstimate(std::int64_t estimateNs);

    std::int64_t frameAt(std::chrono::microseconds t) const;
    bool heardLocked(std::chrono::microseconds until) const;
    std::vector<std::int16_t> framesLocked(std::int64_t first, std::int64_t count) const;

    const Clock::time_point m_zero;
    std::unique_ptr<pa_threaded_mainloop, LoopDeleter> m_loop;
    std::unique_ptr<pa_context, ContextDeleter> m_context;
    std::unique_ptr<pa_stream, StreamDeleter> m_stream;
    std::atomic<bool> m_hearing{false};

    // Owned by the server's thread.
    std::vector<std::int16_t> m_incoming;
    bool m_timingAsked = false;
    Clock::time_point m_timingAskedAt{};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_grown;
    // The last RingFrames samples; frame i lives at i % RingFrames.
    std::vector<std::int16_t> m_ring;
    std::int64_t m_frames = 0;
    std::int64_t m_reads = 0;
    Clock::time_point m_lastRead{};
    Clock::duration m_longestGap{};
    std::int64_t m_holeFrames = 0;
    std::int64_t m_overflows = 0;
    std::deque<std::int64_t> m_originEstimates;
    std::int64_t m_originNs = 0;
    bool m_settled = false;
    std::string m_failure;
};
