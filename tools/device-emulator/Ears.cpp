#include "Ears.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>

namespace {

// Reads of 10 ms keep the time stamps fine-grained.
constexpr int ChunkFrames = Ears::Rate / 100;
// A minute is far more than the longest recording (10 s) plus the time it
// waits to be cut.
constexpr std::int64_t RingFrames = std::int64_t{60} * Ears::Rate;
// Half a second of reads: the far-off latency figures of a new stream drop
// out of the median soon after they stop coming.
constexpr std::size_t OriginWindow = 50;
// The far-off figures can hold steady for a while, so two seconds must have
// been heard before the times count, and the middle 80 % of the window must
// agree this closely; a server too jittery for that is taken as it is after
// five seconds.
constexpr std::int64_t SettledAfterFrames = 2 * Ears::Rate;
constexpr std::int64_t SettledAnywayFrames = 5 * Ears::Rate;
constexpr std::int64_t SettledSpreadNs = 6'000'000;

std::int64_t framesToNs(std::int64_t frames)
{
    return frames * 1'000'000'000LL / Ears::Rate;
}

} // namespace

Ears::Ears(Clock::time_point zero)
    : m_zero(zero)
{
}

Ears::~Ears()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_stream)
        pa_simple_free(m_stream);
}

bool Ears::start(std::string &error)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16NE;
    format.rate = Rate;
    format.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = ChunkFrames * sizeof(std::int16_t);
    int code = 0;
    m_stream = pa_simple_new(nullptr, "device-emulator", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "device audio input",
                             &format, nullptr, &attr, &code);
    if (!m_stream) {
        error = pa_strerror(code);
        return false;
    }
    m_ring.assign(std::size_t(RingFrames), 0);
    m_hearing = true;
    m_thread = std::thread{&Ears::listen, this};
    return true;
}

std::string Ears::failure() const
{
    const std::lock_guard lock{m_mutex};
    return m_failure;
}

bool Ears::isSettled() const
{
    const std::lock_guard lock{m_mutex};
    return m_settled;
}

void Ears::listen()
{
    std::vector<std::int16_t> chunk(ChunkFrames);
    while (!m_stopping) {
        int code = 0;
        if (pa_simple_read(m_stream, chunk.data(), chunk.size() * sizeof(std::int16_t), &code) < 0) {
            const std::lock_guard lock{m_mutex};
            m_failure = pa_strerror(code);
            break;
        }
        const Clock::time_point readAt = Clock::now();
        const pa_usec_t latency = pa_simple_get_latency(m_stream, &code);

        const std::lock_guard lock{m_mutex};
        for (const std::int16_t sample : chunk)
            m_ring[std::size_t(m_frames++ % RingFrames)] = sample;
        if (latency != pa_usec_t(-1))
            noteLatency(readAt, latency);
        m_grown.notify_all();
    }
    const std::lock_guard lock{m_mutex};
    m_hearing = false;
    m_grown.notify_all();
}

void Ears::noteLatency(Clock::time_point readAt, std::uint64_t latencyUs)
{
    // The next frame to be read is the one the sink played `latency` ago.
    const std::int64_t readNs = std::chrono::duration_cast<std::chrono::nanoseconds>(readAt - m_zero).count();
    m_originEstimates.push_back(readNs - std::int64_t(latencyUs) * 1000 - framesToNs(m_frames));
    if (m_originEstimates.size() > OriginWindow)
        m_originEstimates.pop_front();
    std::vector<std::int64_t> sorted(m_originEstimates.begin(), m_originEstimates.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    m_originNs = sorted[n / 2];
    const std::int64_t spread = sorted[n - 1 - n / 10] - sorted[n / 10];
    if (!m_settled)
        m_settled = (m_frames >= SettledAfterFrames && n == OriginWindow && spread < SettledSpreadNs)
                    || m_frames >= SettledAnywayFrames;
}

std::int64_t Ears::frameAt(std::chrono::microseconds t) const
{
    const double sinceOrigin = double(t.count()) * 1000.0 - double(m_originNs);
    return std::int64_t(std::floor(sinceOrigin * Rate / 1e9));
}

bool Ears::heardLocked(std::chrono::microseconds until) const
{
    return m_settled && frameAt(until) <= m_frames;
}

bool Ears::hasHeard(std::chrono::microseconds until) const
{
    const std::lock_guard lock{m_mutex};
    return heardLocked(until);
}

bool Ears::waitUntilHeard(std::chrono::microseconds until, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock{m_mutex};
    return m_grown.wait_for(lock, timeout, [&] { return heardLocked(until) || !m_hearing; }) && heardLocked(until);
}

std::vector<std::int16_t> Ears::cut(std::chrono::microseconds from, std::chrono::microseconds length) const
{
    const std::lock_guard lock{m_mutex};
    const std::int64_t first = frameAt(from);
    const auto count = std::int64_t(std::llround(double(length.count()) * Rate / 1e6));
    std::vector<std::int16_t> sound(std::size_t(std::max<std::int64_t>(count, 0)), 0);
    const std::int64_t kept = std::max<std::int64_t>(0, m_frames - RingFrames);
    const std::int64_t begin = std::max(first, kept);
    const std::int64_t end = std::min(first + count, m_frames);
    for (std::int64_t i = begin; i < end; ++i)
        sound[std::size_t(i - first)] = m_ring[std::size_t(i % RingFrames)];
    return sound;
}
