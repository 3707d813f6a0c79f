#include "Mouth.h"

#include "Ears.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdio>

namespace {

// Pieces of 10 ms let a new sound cut in quickly; a 50-ms buffer keeps the
// chip's reaction close to the command.
constexpr int PieceMs = 10;
constexpr int BufferMs = 50;

std::uint32_t bytesFor(int rate, int ms)
{
    return std::uint32_t(rate / 1000 * ms) * sizeof(std::int16_t);
}

} // namespace

Mouth::Mouth(std::optional<Voice> voice)
    : m_voice(std::move(voice))
{
    m_thread = std::thread{&Mouth::speak, this};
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

void Mouth::play(std::vector<std::int16_t> sound, int rate, unsigned seed)
{
    {
        const std::lock_guard lock{m_mutex};
        m_next = Sound{std::move(sound), rate, seed};
    }
    m_wake.notify_all();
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
        if (m_voice && sound.rate == Ears::Rate)
            sound.samples = m_voice->degrade(sound.samples, sound.seed);
        if (!open(sound.rate))
            continue;
        if (!say(sound) && m_stream) {
            // What is still buffered of the old sound must not delay the new one.
            int code = 0;
            pa_simple_flush(m_stream, &code);
        }
    }
}

bool Mouth::open(int rate)
{
    if (m_stream && m_streamRate == rate)
        return true;
    close();
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16NE;
    format.rate = std::uint32_t(rate);
    format.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = bytesFor(rate, BufferMs);
    // Starts as soon as one piece is there, not when the buffer is full.
    attr.prebuf = bytesFor(rate, PieceMs);
    attr.minreq = bytesFor(rate, PieceMs);
    attr.fragsize = std::uint32_t(-1);
    int code = 0;
    m_stream = pa_simple_new(nullptr, "device-emulator", PA_STREAM_PLAYBACK, nullptr, "device speaker", &format,
                             nullptr, &attr, &code);
    if (!m_stream) {
        complainOnce(pa_strerror(code));
        return false;
    }
    m_streamRate = rate;
    return true;
}

void Mouth::close()
{
    if (m_stream)
        pa_simple_free(m_stream);
    m_stream = nullptr;
    m_streamRate = 0;
}

bool Mouth::say(const Sound &sound)
{
    const std::size_t piece = std::size_t(sound.rate / 1000 * PieceMs);
    // Trailing silence pushes even a sound shorter than the start threshold
    // out to the speaker.
    std::vector<std::int16_t> samples = sound.samples;
    samples.resize(samples.size() + std::size_t(sound.rate / 1000 * BufferMs), 0);
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        if (newerWaiting())
            return false;
        const std::size_t n = std::min(piece, samples.size() - at);
        int code = 0;
        if (pa_simple_write(m_stream, samples.data() + at, n * sizeof(std::int16_t), &code) < 0) {
            complainOnce(pa_strerror(code));
            close();
            return true;
        }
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
