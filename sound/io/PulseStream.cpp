#include "PulseStream.h"

#include "PulseLoopLock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// The queue survives the stream's thread waking this late; the record-all
// job asks for its sounds 121 ms ahead, so it costs nothing in alignment.
constexpr auto QueueLength = 80ms;
// The server asks for more once this much has been played. With the server
// adjusting the latency, the sink holds (queue - 2 requests) / 2 of the
// queue, and a replaced sound is heard out for about that long: 10 ms.
constexpr auto RequestLength = 30ms;
// The queue is topped up this often besides the server's requests: writing
// a replaced sound over the queue upsets the server's count of what it asked
// for, and its requests come short for a while after.
constexpr auto TopUpEvery = 10ms;
// A new sound is written from this far past what the sink may hold already,
// so that it reaches the server before the sink takes those frames: taking
// them back from the sink would disturb every monitor of it.
constexpr auto RewriteMargin = 10ms;
// Fresh timing this many top-ups apart (100 ms): between two reports the
// stream's time is interpolated, and over the server's own spacing of up to
// a second and a half that strays by milliseconds.
constexpr int TimingEvery = 10;
// The stream is to be ready this soon once the server has answered.
constexpr auto ConnectTimeout = 5s;
// The stream's time runs from nothing until the sink plays its first frame,
// which an idle sink may hold back for up to a second or two.
constexpr auto StartTimeout = 3s;
constexpr auto StartPoll = 20ms;
constexpr std::size_t FrameBytes = sizeof(float);

std::uint32_t bytesFor(std::chrono::microseconds length, int rate)
{
    return std::uint32_t(length.count() * rate / 1'000'000) * FrameBytes;
}

} // namespace

std::unique_ptr<PulseStream> PulseStream::open(QString &whyNot)
{
    std::unique_ptr<PulseStream> stream{new PulseStream};
    if (!stream->connect(whyNot))
        return nullptr;
    return stream;
}

PulseStream::~PulseStream()
{
    if (!m_pulse)
        return;
    // With the loop's thread gone nothing runs a callback any more.
    m_pulse->stop();
    if (m_topUp)
        m_pulse->api()->time_free(m_topUp);
    if (m_stream) {
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
}

bool PulseStream::connect(QString &whyNot)
{
    m_pulse = PulseContext::open("soundsetup", whyNot);
    if (!m_pulse)
        return false;
    const PulseLoopLock lock{m_pulse->loop()};
    const PulseContext::Deadline deadline{*m_pulse, ConnectTimeout};
    pa_context *context = m_pulse->context();

    // The server's own rate spares it a resampler and its delay.
    m_rate = m_pulse->serverRate();
    m_schedule.emplace(m_rate);

    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = std::uint32_t(m_rate);
    format.channels = 1;
    m_stream = pa_stream_new(context, "soundsetup", &format, nullptr);
    if (!m_stream) {
        whyNot = QStringLiteral("the sound server refuses a stream (%1)").arg(m_pulse->lastError());
        return false;
    }
    pa_stream_set_state_callback(
        m_stream, [](pa_stream *, void *self) { static_cast<PulseStream *>(self)->m_pulse->signal(); }, this);
    pa_stream_set_write_callback(
        m_stream, [](pa_stream *, std::size_t bytes, void *self) { static_cast<PulseStream *>(self)->fill(bytes); },
        this);

    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = bytesFor(QueueLength, m_rate);
    // Playing from the first frame keeps the frame count in step with the
    // server's clock; a stream that ran dry goes on counting too.
    buffer.prebuf = 0;
    buffer.minreq = bytesFor(RequestLength, m_rate);
    buffer.fragsize = std::uint32_t(-1);
    // Not monotonic: the stream's time runs on from nothing while an idle
    // sink holds back its first frame, and must be let back once it plays.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                         | PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        whyNot = QStringLiteral("the sound server refuses a stream (%1)").arg(m_pulse->lastError());
        return false;
    }
    const auto streamSettled = [this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!m_pulse->waitFor(streamSettled) || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        whyNot = m_pulse->timedOut() ? QStringLiteral("the sound server does not answer")
                            : QStringLiteral("the sound server refuses a stream (%1)").arg(m_pulse->lastError());
        return false;
    }
    waitUntilPlaying();

    m_topUp = pa_context_rttime_new(
        context, pa_rtclock_now() + pa_usec_t(std::chrono::microseconds{TopUpEvery}.count()),
        [](pa_mainloop_api *, pa_time_event *e, const struct timeval *, void *self) {
            auto *stream = static_cast<PulseStream *>(self);
            // A sink slower to start than the wait in connect() counts from here.
            if (!stream->m_playing)
                stream->m_playing = stream->sinkPlays();
            stream->topUp();
            if (++stream->m_ticks % TimingEvery == 0) {
                if (pa_operation *o = pa_stream_update_timing_info(stream->m_stream, nullptr, nullptr))
                    pa_operation_unref(o);
            }
            pa_context_rttime_restart(stream->m_pulse->context(), e,
                                      pa_rtclock_now() + pa_usec_t(std::chrono::microseconds{TopUpEvery}.count()));
        },
        this);
    return true;
}

void PulseStream::waitUntilPlaying()
{
    // Every start is placed by the stream's time, which counts only once the
    // sink plays the stream; until then the server's requests are met as
    // they come.
    const Clock::time_point giveUp = Clock::now() + StartTimeout;
    while (Clock::now() < giveUp && !m_pulse->timedOut() && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        bool answered = false;
        struct Waiter
        {
            PulseStream *stream;
            bool *answered;
        } waiter{this, &answered};
        pa_operation *update = pa_stream_update_timing_info(
            m_stream,
            [](pa_stream *, int, void *data) {
                auto *w = static_cast<Waiter *>(data);
                *w->answered = true;
                w->stream->m_pulse->signal();
            },
            &waiter);
        if (!update)
            return;
        m_pulse->waitFor([&answered] { return answered; });
        pa_operation_cancel(update);
        pa_operation_unref(update);
        if (sinkPlays()) {
            m_playing = true;
            return;
        }
        bool polled = false;
        struct Poll
        {
            PulseStream *stream;
            bool *polled;
        } poll{this, &polled};
        pa_time_event *pause = pa_context_rttime_new(
            m_pulse->context(), pa_rtclock_now() + pa_usec_t(std::chrono::microseconds{StartPoll}.count()),
            [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
                auto *p = static_cast<Poll *>(data);
                *p->polled = true;
                p->stream->m_pulse->signal();
            },
            &poll);
        m_pulse->waitFor([&polled] { return polled; });
        m_pulse->api()->time_free(pause);
    }
}

bool PulseStream::sinkPlays() const
{
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    return timing && timing->playing && !timing->read_index_corrupt && timing->read_index > 0;
}

std::optional<std::int64_t> PulseStream::playingFrame() const
{
    pa_usec_t played = 0;
    if (pa_stream_get_time(m_stream, &played) < 0)
        return std::nullopt;
    return std::int64_t(played * pa_usec_t(m_rate) / 1'000'000);
}

std::optional<PulseStream::Clock::time_point> PulseStream::outputTimeOf(std::int64_t frame,
                                                                          Clock::time_point now) const
{
    pa_usec_t played = 0;
    if (!m_playing || pa_stream_get_time(m_stream, &played) < 0)
        return std::nullopt;
    const std::int64_t frameNs = frame * 1'000'000'000LL / m_rate;
    return now + std::chrono::nanoseconds{frameNs - std::int64_t(played) * 1000};
}

void PulseStream::fill(std::size_t bytes)
{
    if (m_playing)
        topUp();
    else
        writeFrames(m_written, bytes / FrameBytes);
}

void PulseStream::topUp()
{
    if (!m_playing || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    const auto playing = playingFrame();
    if (!playing)
        return;
    const std::int64_t queueFrames = std::int64_t(m_rate) * QueueLength.count() / 1000;
    // Frames already played are not worth writing after a stall.
    const std::int64_t first = std::max(m_written, *playing);
    const std::int64_t last = *playing + queueFrames;
    if (first < last)
        writeFrames(first, std::size_t(last - first));
}

void PulseStream::writeFrames(std::int64_t first, std::size_t frames)
{
    if (frames == 0)
        return;
    const Clock::time_point now = Clock::now();
    m_buffer.resize(frames);
    m_schedule->render(m_buffer, first, outputTimeOf(first, now).value_or(now));
    pa_stream_write(m_stream, m_buffer.data(), frames * FrameBytes, nullptr, first * std::int64_t(FrameBytes),
                    PA_SEEK_ABSOLUTE);
    m_written = std::max(m_written, first + std::int64_t(frames));
}

void PulseStream::change(const std::function<void(SoundSchedule &)> &edit)
{
    const PulseLoopLock lock{m_pulse->loop()};
    edit(*m_schedule);
    if (!m_playing || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    const auto playing = playingFrame();
    if (!timing || !playing)
        return;
    // What the sink holds already may not be taken back (a Bluetooth or
    // PipeWire sink cannot, and taking it back from the null sink repeats it
    // to the sink's monitor); the queue behind it can.
    const auto sinkHolds = std::chrono::microseconds{std::max(timing->sink_usec, timing->configured_sink_usec)};
    const std::int64_t first = *playing + (sinkHolds + RewriteMargin).count() * m_rate / 1'000'000;
    if (first < m_written)
        writeFrames(first, std::size_t(m_written - first));
}

std::chrono::microseconds PulseStream::latency()
{
    const PulseLoopLock lock{m_pulse->loop()};
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &usec, &negative) < 0 || negative)
        return std::chrono::microseconds{0};
    return std::chrono::microseconds{std::int64_t(usec)};
}

bool PulseStream::isAlive()
{
    const PulseLoopLock lock{m_pulse->loop()};
    return m_pulse->isReady() && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}
