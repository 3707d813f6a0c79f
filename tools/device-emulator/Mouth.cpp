#include "Mouth.h"

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Pieces of 10 ms let a new sound cut in quickly; a 50-ms buffer keeps the
// chip's reaction close to the command. A stream that never stops works out
// each new sound while it plays on, so it keeps a little more in hand.
constexpr int PieceMs = 10;
constexpr int BufferMs = 50;
constexpr int SteadyBufferMs = 60;

std::uint32_t bytesFor(int rate, int ms)
{
    return std::uint32_t(rate / 1000 * ms) * sizeof(std::int16_t);
}

std::vector<float> asLine(const std::vector<std::int16_t> &sound)
{
    std::vector<float> line(sound.size());
    std::transform(sound.begin(), sound.end(), line.begin(), [](std::int16_t x) { return float(x) / 32768.0f; });
    return line;
}

} // namespace

Mouth::Mouth(int rate, const Channel &channel, std::string sink, int auxChannel)
    : m_rate(rate)
    , m_channel(channel)
    , m_sink(std::move(sink))
    , m_auxChannel(auxChannel)
    , m_voice(channel.changesSound() ? std::optional<Voice>{std::in_place, rate, channel} : std::nullopt)
{
    if (channel.room)
        m_room.emplace(rate, channel.roomNoiseDb, channel.roomSeed);
    if (channel.agc)
        m_microphone.emplace(rate);
    m_thread = channel.isSteady() ? std::thread{&Mouth::flow, this} : std::thread{&Mouth::speak, this};
}

Mouth::~Mouth()
{
    {
        const std::lock_guard lock{m_mutex};
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    close();
}

void Mouth::play(std::vector<std::int16_t> sound, unsigned seed)
{
    {
        const std::lock_guard lock{m_mutex};
        m_next = Sound{std::move(sound), seed};
    }
    m_wake.notify_all();
}

std::optional<Mouth::Sound> Mouth::takeNext()
{
    const std::lock_guard lock{m_mutex};
    std::optional<Sound> next = std::move(m_next);
    m_next.reset();
    return next;
}

void Mouth::speak()
{
    for (;;) {
        Sound sound;
        {
            std::unique_lock lock{m_mutex};
            m_wake.wait(lock, [this] { return m_stopping || m_next.has_value(); });
            if (m_stopping)
                return;
            sound = std::move(*m_next);
            m_next.reset();
        }
        // Here rather than on the line's thread: a long recording takes some
        // milliseconds, and the line's bytes are timed as they are read.
        const std::vector<float> samples = m_voice ? m_voice->degrade(sound.samples, sound.seed) : asLine(sound.samples);
        if (!open())
            continue;
        if (!say(samples) && m_stream) {
            // What is still buffered of the old sound must not delay the new one.
            int code = 0;
            pa_simple_flush(m_stream, &code);
        }
    }
}

void Mouth::flow()
{
    const std::size_t piece = std::size_t(m_rate / 1000 * PieceMs);
    std::vector<float> sound;
    std::size_t at = 0;
    std::vector<float> block(piece);
    while (!stopping()) {
        if (std::optional<Sound> next = takeNext()) {
            sound = m_voice ? m_voice->degrade(next->samples, next->seed) : asLine(next->samples);
            at = 0;
        }
        std::fill(block.begin(), block.end(), 0.0f);
        if (m_listening) {
            sound.clear();
            if (m_room)
                m_room->hush();
        } else {
            for (std::size_t i = 0; i < piece && at < sound.size(); ++i)
                block[i] = sound[at++];
            if (m_room)
                m_room->process(block);
            if (m_microphone)
                m_microphone->process(block);
        }
        if (!open() || !write(block)) {
            // No server to play to: try again in a while, as a new stream.
            std::unique_lock lock{m_mutex};
            m_wake.wait_for(lock, std::chrono::milliseconds(PieceMs), [this] { return m_stopping; });
        }
    }
}

bool Mouth::stopping()
{
    const std::lock_guard lock{m_mutex};
    return m_stopping;
}

bool Mouth::open()
{
    if (m_stream)
        return true;
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16NE;
    format.rate = std::uint32_t(m_rate);
    format.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = bytesFor(m_rate, m_channel.isSteady() ? SteadyBufferMs : BufferMs);
    // Starts as soon as one piece is there, not when the buffer is full.
    attr.prebuf = bytesFor(m_rate, PieceMs);
    attr.minreq = bytesFor(m_rate, PieceMs);
    attr.fragsize = std::uint32_t(-1);
    int code = 0;
    // A mono stream mapped to one aux position lands in that channel of the
    // sink alone.
    pa_channel_map one{};
    one.channels = 1;
    one.map[0] = pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + m_auxChannel);
    m_stream = pa_simple_new(nullptr, "device-emulator", PA_STREAM_PLAYBACK, m_sink.empty() ? nullptr : m_sink.c_str(),
                             "device speaker", &format, m_auxChannel >= 0 ? &one : nullptr, &attr, &code);
    if (!m_stream) {
        complainOnce(pa_strerror(code));
        return false;
    }
    return true;
}

void Mouth::close()
{
    if (m_stream)
        pa_simple_free(m_stream);
    m_stream = nullptr;
}

bool Mouth::say(const std::vector<float> &sound)
{
    const std::size_t piece = std::size_t(m_rate / 1000 * PieceMs);
    // Trailing silence pushes even a sound shorter than the start threshold
    // out to the speaker.
    std::vector<float> samples = sound;
    samples.resize(samples.size() + std::size_t(m_rate / 1000 * BufferMs), 0.0f);
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        if (newerWaiting())
            return false;
        const std::size_t n = std::min(piece, samples.size() - at);
        if (!write({samples.begin() + long(at), samples.begin() + long(at + n)}))
            return true;
    }
    return true;
}

bool Mouth::write(const std::vector<float> &piece)
{
    std::vector<std::int16_t> samples(piece.size());
    std::transform(piece.begin(), piece.end(), samples.begin(), [](float x) {
        return std::int16_t(std::clamp(std::lround(double(x) * 32768.0), -32768L, 32767L));
    });
    int code = 0;
    if (pa_simple_write(m_stream, samples.data(), samples.size() * sizeof(std::int16_t), &code) < 0) {
        complainOnce(pa_strerror(code));
        close();
        return false;
    }
    return true;
}

bool Mouth::newerWaiting()
{
    const std::lock_guard lock{m_mutex};
    return m_stopping || m_next.has_value();
}

void Mouth::complainOnce(const std::string &what)
{
    if (m_complained)
        return;
    m_complained = true;
    std::fprintf(stderr, "device-emulator: cannot play a slot: %s\n", what.c_str());
    std::fflush(stderr);
}
