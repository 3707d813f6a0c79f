#include "Ears.h"

#include "PulseLoopLock.h"

#include <QtGlobal>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cmath>

namespace {

// Fragments of 10 ms keep the time stamps fine-grained.
constexpr std::uint32_t FragmentFrames = Ears::Rate / 100;
// A minute is far more than the longest recording (10 s) plus the time it
// waits to be cut.
constexpr std::int64_t RingFrames = std::int64_t{60} * Ears::Rate;
// The server's timing figures are asked for this often, and the last second
// of them is weighed for the origin.
constexpr std::chrono::milliseconds TimingEvery{50};
constexpr std::chrono::milliseconds TimingGivenUp{1000};
constexpr std::size_t OriginWindow = 20;
// A new stream's first figures can be far off, so two seconds must have
// been heard before the times count, and the lower half of the window must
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

void Ears::LoopDeleter::operator()(pa_threaded_mainloop *loop) const
{
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void Ears::ContextDeleter::operator()(pa_context *context) const
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void Ears::StreamDeleter::operator()(pa_stream *stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

Ears::Ears(Clock::time_point zero)
    : m_zero(zero)
{
}

Ears::~Ears()
{
    // No callback may run while the stream and the context go.
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop.get());
    m_stream.reset();
    m_context.reset();
}

bool Ears::start(std::string &error)
{
    m_loop.reset(pa_threaded_mainloop_new());
    if (!m_loop) {
        error = "cannot make a main loop";
        return false;
    }
    m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), "device-emulator"));
    if (!m_context) {
        error = "cannot make a context";
        return false;
    }
    m_ring.assign(std::size_t(RingFrames), 0);
    pa_context *context = m_context.get();
    pa_context_set_state_callback(context, &Ears::onContextState, this);

    const PulseLoopLock lock{m_loop.get()};
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0
        || pa_threaded_mainloop_start(m_loop.get()) < 0) {
        error = pa_strerror(pa_context_errno(context));
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = pa_strerror(pa_context_errno(context));
            return false;
        }
        pa_threaded_mainloop_wait(m_loop.get());
    }

    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16NE;
    format.rate = Rate;
    format.channels = 1;
    m_stream.reset(pa_stream_new(context, "device audio input", &format, nullptr));
    if (!m_stream) {
        error = pa_strerror(pa_context_errno(context));
        return false;
    }
    pa_stream *stream = m_stream.get();
    pa_stream_set_state_callback(stream, &Ears::onStreamState, this);
    pa_stream_set_read_callback(stream, &Ears::onRead, this);
    pa_stream_set_overflow_callback(stream, &Ears::onOverflow, this);
    pa_stream_set_latency_update_callback(stream, &Ears::onTiming, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = FragmentFrames * sizeof(std::int16_t);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    // PULSE_SOURCE, libpulse's own choice of input, names another monitor
    // when set (a test with a sink of its own); else the default sink's.
    const char *source = qEnvironmentVariableIsSet("PULSE_SOURCE") ? nullptr : "@DEFAULT_MONITOR@";
    if (pa_stream_connect_record(stream, source, &attr, flags) < 0) {
        error = pa_strerror(pa_context_errno(context));
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = pa_strerror(pa_context_errno(context));
            return false;
        }
        pa_threaded_mainloop_wait(m_loop.get());
    }
    m_hearing = true;
    return true;
}

void Ears::onContextState(pa_context *context, void *self)
{
    auto *ears = static_cast<Ears *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        ears->fail(pa_strerror(pa_context_errno(context)));
    pa_threaded_mainloop_signal(ears->m_loop.get(), 0);
}

void Ears::onStreamState(pa_stream *stream, void *self)
{
    auto *ears = static_cast<Ears *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        ears->fail(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
    pa_threaded_mainloop_signal(ears->m_loop.get(), 0);
}

void Ears::onRead(pa_stream *, std::size_t, void *self)
{
    static_cast<Ears *>(self)->read();
}

void Ears::onOverflow(pa_stream *, void *self)
{
    auto *ears = static_cast<Ears *>(self);
    const std::lock_guard lock{ears->m_mutex};
    ++ears->m_overflows;
}

void Ears::read()
{
    pa_stream *stream = m_stream.get();
    m_incoming.clear();
    std::int64_t holes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            fail(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            return;
        }
        if (bytes == 0)
            break;
        const std::size_t count = bytes / sizeof(std::int16_t);
        if (data) {
            const auto *samples = static_cast<const std::int16_t *>(data);
            m_incoming.insert(m_incoming.end(), samples, samples + count);
        } else {
            // A hole keeps its place on the time line.
            m_incoming.resize(m_incoming.size() + count, 0);
            holes += std::int64_t(count);
        }
        pa_stream_drop(stream);
    }
    if (m_incoming.empty())
        return;

    const Clock::time_point now = Clock::now();
    // An answer that never comes (the server lost the request) must not end
    // the asking; the automatic updates would carry on far more slowly.
    const bool answered = !m_timingAsked || now - m_timingAskedAt >= TimingGivenUp;
    if (answered && now - m_timingAskedAt >= TimingEvery) {
        if (pa_operation *asked = pa_stream_update_timing_info(stream, &Ears::onTimingDone, this)) {
            pa_operation_unref(asked);
            m_timingAsked = true;
            m_timingAskedAt = now;
        }
    }

    const std::lock_guard lock{m_mutex};
    if (m_reads++ > 0)
        m_longestGap = std::max(m_longestGap, now - m_lastRead);
    m_lastRead = now;
    m_holeFrames += holes;
    for (const std::int16_t sample : m_incoming)
        m_ring[std::size_t(m_frames++ % RingFrames)] = sample;
    m_grown.notify_all();
}

void Ears::onTimingDone(pa_stream *, int, void *self)
{
    static_cast<Ears *>(self)->m_timingAsked = false;
}

void Ears::onTiming(pa_stream *stream, void *self)
{
    const pa_timing_info *info = pa_stream_get_timing_info(stream);
    if (!info || info->write_index_corrupt)
        return;
    // The figures are the server's own, all taken at one moment, so how
    // late this thread gets to them does not matter. That moment is on the
    // system clock: moved to the steady one by their offset now.
    const auto steadyNow = Clock::now();
    const auto systemNow = std::chrono::system_clock::now();
    const std::int64_t takenSystemNs = std::int64_t(info->timestamp.tv_sec) * 1'000'000'000LL
                                       + std::int64_t(info->timestamp.tv_usec) * 1000;
    auto *ears = static_cast<Ears *>(self);
    const std::int64_t takenNs
        = takenSystemNs
          - std::chrono::duration_cast<std::chrono::nanoseconds>(systemNow.time_since_epoch()).count()
          + std::chrono::duration_cast<std::chrono::nanoseconds>(steadyNow - ears->m_zero).count();
    // At that moment the server had written write_index bytes for the
    // stream; the next frame was coming in at the source then, and a
    // monitor's source runs sink_usec ahead of what the sink plays.
    const std::int64_t written = info->write_index / std::int64_t(sizeof(std::int16_t));
    const std::int64_t aheadNs = (std::int64_t(info->sink_usec) - std::int64_t(info->source_usec)) * 1000;
    const std::lock_guard lock{ears->m_mutex};
    ears->noteEstimate(takenNs + aheadNs - framesToNs(written));
    ears->m_grown.notify_all();
}

void Ears::fail(const std::string &why)
{
    const std::lock_guard lock{m_mutex};
    if (m_failure.empty())
        m_failure = why;
    m_hearing = false;
    m_grown.notify_all();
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

void Ears::noteEstimate(std::int64_t estimateNs)
{
    m_originEstimates.push_back(estimateNs);
    if (m_originEstimates.size() > OriginWindow)
        m_originEstimates.pop_front();
    std::vector<std::int64_t> sorted(m_originEstimates.begin(), m_originEstimates.end());
    std::sort(sorted.begin(), sorted.end());
    // The server reads its two figures a moment apart; when the sink hands a
    // block to its monitor in between, the estimate comes out late by up to
    // that block, never early. So the low end of the window holds the truth,
    // not its middle; the tenth percentile stands one early stray.
    const std::size_t n = sorted.size();
    m_originNs = sorted[n / 10];
    const std::int64_t spread = sorted[n / 2] - sorted[n / 10];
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
    return framesLocked(frameAt(from), std::int64_t(std::llround(double(length.count()) * Rate / 1e6)));
}

std::vector<std::int16_t> Ears::frames(std::int64_t first, std::int64_t count) const
{
    const std::lock_guard lock{m_mutex};
    return framesLocked(first, count);
}

std::vector<std::int16_t> Ears::framesLocked(std::int64_t first, std::int64_t count) const
{
    std::vector<std::int16_t> sound(std::size_t(std::max<std::int64_t>(count, 0)), 0);
    const std::int64_t kept = std::max<std::int64_t>(0, m_frames - RingFrames);
    const std::int64_t begin = std::max(first, kept);
    const std::int64_t end = std::min(first + count, m_frames);
    for (std::int64_t i = begin; i < end; ++i)
        sound[std::size_t(i - first)] = m_ring[std::size_t(i % RingFrames)];
    return sound;
}

Ears::Health Ears::health() const
{
    const std::lock_guard lock{m_mutex};
    return {m_frames,     m_reads,     std::chrono::duration_cast<std::chrono::microseconds>(m_longestGap),
            m_holeFrames, m_overflows, m_originNs};
}
