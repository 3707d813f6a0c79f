/*
 * Records one source of the sound server into a ring of float frames and lets other threads cut
 * stretches out of it by steady-clock time. The library's thread feeds two paths: blocks of
 * samples go into the ring and raise the frame count, while timing reports become estimates of
 * when frame 0 arrived. Queries turn a time into a frame number through that origin, so they mean
 * nothing before the first estimate; ask hasHeard() first. The mutex guards what both sides share:
 * ring, frame count, estimates and the two state flags.
 */
#include "PulseCapture.h"

#include "PulseLoopLock.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// Fragments of 10 ms keep the samples' times fine-grained.
constexpr int FragmentMs = 10;
// Far more than the longest stretch asked for (a 3-s slot and its margins)
// plus the time it waits to be asked.
constexpr std::int64_t RingSeconds = 30;
constexpr auto TimingEvery = 50ms;
// An answer that never comes (the server lost the request) must not end
// the asking.
constexpr auto TimingGivenUp = 1s;
constexpr std::size_t EstimateWindow = 20;
constexpr std::int64_t SettledAfterSeconds = 2;
constexpr std::int64_t SettledAnywaySeconds = 5;
constexpr std::int64_t SettledSpreadNs = 6'000'000;
constexpr auto ConnectTimeout = 5s;

std::int64_t sinceEpochNs(SoundInput::TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

std::unique_ptr<PulseCapture> PulseCapture::open(const QString &source, QString &whyNot)
{
    std::unique_ptr<PulseCapture> capture{new PulseCapture};
    if (!capture->connect(source, false, whyNot))
        return nullptr;
    return capture;
}

std::unique_ptr<PulseCapture> PulseCapture::openAllChannels(const QString &source, QString &whyNot)
{
    std::unique_ptr<PulseCapture> capture{new PulseCapture};
    if (!capture->connect(source, true, whyNot))
        return nullptr;
    return capture;
}

// The loop's thread stops first, because its callbacks hold a bare pointer to this object and
// would otherwise run alongside the teardown. The stream is released here, before m_pulse goes as
// a member and takes the context with it.
PulseCapture::~PulseCapture()
{
    if (!m_pulse)
        return;
    m_pulse->stop();
    if (m_stream) {
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
}

bool PulseCapture::connect(const QString &source, bool allChannels, QString &whyNot)
{
    m_pulse = PulseContext::open("soundsetup input", whyNot);
    if (!m_pulse)
        return false;
    const PulseLoopLock lock{m_pulse->loop()};
    const PulseContext::Deadline deadline{*m_pulse, ConnectTimeout};

    m_rate = m_pulse->serverRate();
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = std::uint32_t(m_rate);
    format.channels = 1;
    m_stream = pa_stream_new(m_pulse->context(), "soundsetup input", &format, nullptr);
    if (!m_stream) {
        whyNot = QStringLiteral("the sound server refuses a stream (%1)").arg(m_pulse->lastError());
        return false;
    }
    pa_stream_set_state_callback(
        m_stream,
        [](pa_stream *stream, void *self) {
            auto *capture = static_cast<PulseCapture *>(self);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                capture->fail();
            capture->m_pulse->signal();
        },
        this);
    pa_stream_set_read_callback(
        m_stream, [](pa_stream *, std::size_t, void *self) { static_cast<PulseCapture *>(self)->read(); }, this);
    pa_stream_set_latency_update_callback(
        m_stream, [](pa_stream *, void *self) { static_cast<PulseCapture *>(self)->takeTiming(); }, this);

    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(-1);
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    // Counted for one channel: at 48000 Hz, 480 samples of 4 bytes make 1920 bytes. A stereo
    // stream asks for the same bytes, which then hold 240 frames, or 5 ms.
    buffer.fragsize = std::uint32_t(m_rate * FragmentMs / 1000 * int(sizeof(float)));
    // All channels: the source's own count and map, none mixed into another.
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY
                                         | (allChannels ? PA_STREAM_FIX_CHANNELS | PA_STREAM_NO_REMIX_CHANNELS : 0));
    const QByteArray name = source.toUtf8();
    if (pa_stream_connect_record(m_stream, source.isEmpty() ? nullptr : name.constData(), &buffer, flags) < 0) {
        whyNot = QStringLiteral("cannot listen to %1 (%2)")
                     .arg(source.isEmpty() ? QStringLiteral("the default input") : source, m_pulse->lastError());
        return false;
    }
    // A failed state ends the wait as well, so a refusal is reported at once and not after five
    // seconds; that is why READY is tested again below.
    const auto settled = [this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!m_pulse->waitFor(settled) || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        whyNot = m_pulse->timedOut()
                     ? QStringLiteral("the sound server does not answer")
                     : QStringLiteral("cannot listen to %1 (%2)")
                           .arg(source.isEmpty() ? QStringLiteral("the default input") : source,
                                m_pulse->lastError());
        return false;
    }
    if (const char *device = pa_stream_get_device_name(m_stream))
        m_sourceName = QString::fromUtf8(device);
    // With all channels the server picks the count, so it is read back. It must be at least 1, as
    // the frame arithmetic divides by it.
    if (const pa_sample_spec *taken = pa_stream_get_sample_spec(m_stream))
        m_channels = std::max(1, int(taken->channels));
    const std::lock_guard guard{m_mutex};
    m_ring.assign(std::size_t(RingSeconds * m_rate * m_channels), 0.0f);
    m_alive = true;
    return true;
}

void PulseCapture::fail()
{
    const std::lock_guard guard{m_mutex};
    m_alive = false;
}

// Collects what the stream holds before taking the mutex, so queries wait only for the copy into
// the ring. It also paces the timing requests, since it runs as blocks arrive.
void PulseCapture::read()
{
    std::vector<float> incoming;
    while (pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
            fail();
            return;
        }
        if (bytes == 0)
            break;
        const std::size_t count = bytes / sizeof(float);
        if (data) {
            const auto *samples = static_cast<const float *>(data);
            incoming.insert(incoming.end(), samples, samples + count);
        } else {
            // A hole keeps its place on the time line.
            incoming.resize(incoming.size() + count, 0.0f);
        }
        pa_stream_drop(m_stream);
    }

    const Clock::time_point now = Clock::now();
    const bool answered = !m_timingAsked || now - m_timingAskedAt >= TimingGivenUp;
    if (answered && now - m_timingAskedAt >= TimingEvery) {
        pa_operation *asked = pa_stream_update_timing_info(
            m_stream, [](pa_stream *, int, void *self) { static_cast<PulseCapture *>(self)->m_timingAsked = false; },
            this);
        // A request that could not be made leaves both fields alone, so the next block tries
        // again. Dropping the reference does not cancel the request.
        if (asked) {
            pa_operation_unref(asked);
            m_timingAsked = true;
            m_timingAskedAt = now;
        }
    }

    const std::lock_guard guard{m_mutex};
    const auto size = std::int64_t(m_ring.size()) / m_channels;
    // Only whole frames are stored, or the channels would change places from then on: 7 floats in
    // stereo give 6.
    const std::size_t whole = incoming.size() / std::size_t(m_channels) * std::size_t(m_channels);
    for (std::size_t i = 0; i < whole; i += std::size_t(m_channels)) {
        // m_frames counts on for the whole capture and wraps only here: with 1,440,000 slots,
        // frame 1,440,005 overwrites frame 5.
        const std::size_t at = std::size_t(m_frames++ % size) * std::size_t(m_channels);
        std::copy_n(incoming.begin() + long(i), m_channels, m_ring.begin() + long(at));
    }
}

// Turns one timing report into an estimate of frame 0's time: the next frame's arrival, less the
// length of the frames before it. A report without usable figures is skipped and the older
// estimates stand.
void PulseCapture::takeTiming()
{
    const pa_timing_info *info = pa_stream_get_timing_info(m_stream);
    if (!info || info->write_index_corrupt)
        return;
    // The figures' moment is on the system clock; moved to the steady one
    // by the two clocks' offset now.
    const std::int64_t steadyNow = sinceEpochNs(Clock::now());
    const std::int64_t systemNow
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    const std::int64_t takenNs = std::int64_t(info->timestamp.tv_sec) * 1'000'000'000LL
                                 + std::int64_t(info->timestamp.tv_usec) * 1000 - systemNow + steadyNow;
    // At that moment the server had written write_index bytes for the
    // stream; the next frame reached the source source_usec before, and a
    // monitor's source hears the sink sink_usec before the sink plays it
    // (sink_usec is zero for any other source).
    const std::int64_t written = info->write_index / std::int64_t(sizeof(float) * std::size_t(m_channels));
    const std::int64_t arrivedNs = takenNs - std::int64_t(info->source_usec) * 1000
                                   + std::int64_t(info->sink_usec) * 1000;
    const std::lock_guard guard{m_mutex};
    noteEstimate(arrivedNs - written * 1'000'000'000LL / m_rate);
}

void PulseCapture::noteEstimate(std::int64_t originNs)
{
    m_estimates.push_back(originNs);
    if (m_estimates.size() > EstimateWindow)
        m_estimates.pop_front();
    std::vector<std::int64_t> sorted(m_estimates.begin(), m_estimates.end());
    std::sort(sorted.begin(), sorted.end());
    // With 20 estimates, n / 10 is index 2, the third smallest; with fewer than ten it is index 0,
    // the smallest.
    const std::size_t n = sorted.size();
    // The tenth percentile stands one early stray.
    m_originNs = sorted[n / 10];
    const std::int64_t spread = sorted[n / 2] - sorted[n / 10];
    // Once set, the flag stays, though the origin goes on moving with new estimates. As it is set
    // only here, a settled capture has at least one estimate.
    if (!m_settled)
        m_settled = (m_frames >= SettledAfterSeconds * m_rate && n == EstimateWindow && spread < SettledSpreadNs)
                    || m_frames >= SettledAnywaySeconds * m_rate;
}

// Rounds down, so a time before frame 0 gives a negative number: at 48000 Hz, 1.5 ms after the
// origin is frame 72, and 10 microseconds before it is -1, where a plain cast would give 0.
std::int64_t PulseCapture::frameAt(SoundInput::TimePoint t) const
{
    const double since = double(sinceEpochNs(t) - m_originNs);
    return std::int64_t(std::floor(since * m_rate / 1e9));
}

bool PulseCapture::isAlive() const
{
    const std::lock_guard guard{m_mutex};
    return m_alive;
}

bool PulseCapture::isSettled() const
{
    const std::lock_guard guard{m_mutex};
    return m_settled;
}

// Equality is enough, as cut() leaves the frame at the end out. Without an estimate the origin is
// still 0 and the comparison would mean nothing.
bool PulseCapture::hasHeard(SoundInput::TimePoint until) const
{
    const std::lock_guard guard{m_mutex};
    return !m_estimates.empty() && frameAt(until) <= m_frames;
}

DecodedSound PulseCapture::heard(SoundInput::TimePoint from, SoundInput::TimePoint to) const
{
    const std::lock_guard guard{m_mutex};
    return cut(m_channels == 1 ? 0 : -1, from, to);
}

// The clamp also keeps -1 from reaching cut() as a request for the mean: it gives channel 0, and
// channel 5 of a stereo source gives channel 1.
DecodedSound PulseCapture::heardOn(int channel, SoundInput::TimePoint from, SoundInput::TimePoint to) const
{
    const std::lock_guard guard{m_mutex};
    return cut(std::clamp(channel, 0, m_channels - 1), from, to);
}

// The result spans the whole stretch asked for, and what the ring lacks stays silent. With frames
// 100 to 200 wanted and 150 heard, the first 50 samples are filled and the last 50 are zeros. If
// `to` is before `from`, the result is empty.
DecodedSound PulseCapture::cut(int channel, SoundInput::TimePoint from, SoundInput::TimePoint to) const
{
    DecodedSound sound;
    sound.rate = m_rate;
    const std::int64_t first = frameAt(from);
    const std::int64_t count = std::max<std::int64_t>(0, frameAt(to) - first);
    sound.samples.assign(std::size_t(count), 0.0f);
    const auto size = std::int64_t(m_ring.size()) / m_channels;
    // The oldest frame still kept is m_frames - size: after 1,500,000 frames in a ring of
    // 1,440,000 it is 60,000. The 0 shuts out times before the capture began.
    const std::int64_t begin = std::max({first, m_frames - size, std::int64_t{0}});
    const std::int64_t end = std::min(first + count, m_frames);
    for (std::int64_t i = begin; i < end; ++i) {
        const auto at = std::size_t(i % size) * std::size_t(m_channels);
        float sample = 0;
        if (channel >= 0) {
            sample = m_ring[at + std::size_t(channel)];
        } else {
            for (int c = 0; c < m_channels; ++c)
                sample += m_ring[at + std::size_t(c)];
            sample /= float(m_channels);
        }
        sound.samples[std::size_t(i - first)] = sample;
    }
    return sound;
}
