#pragma once

#include "OutputStream.h"
#include "PulseContext.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct pa_stream;
struct pa_time_event;

// The output through the sound server (PulseAudio, or the pulse server of
// PipeWire), on libpulse's own thread. The stream keeps a deep queue, so a
// wake-up tens of milliseconds late never runs it dry, and places every
// start by the server's timing of the stream: each frame's output time is
// known, so a sound lands on its moment whatever the queue holds. A new
// sound is written over the queued frames that the server has not yet handed
// to the sink, so it replaces the old one at once.
class PulseStream final : public OutputStream
{
public:
    // Connects to the server and starts the stream; null, with why not, when
    // no server is reachable or it refuses. Never starts a server.
    static std::unique_ptr<PulseStream> open(QString &whyNot);
    ~PulseStream() override;

    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    int rate() const override { return m_rate; }
    void change(const std::function<void(SoundSchedule &)> &edit) override;
    std::chrono::microseconds latency() override;
    bool isAlive() override;

private:
    using Clock = std::chrono::steady_clock;

    PulseStream() = default;
    bool connect(QString &whyNot);
    void waitUntilPlaying();
    void fill(std::size_t bytes);
    void topUp();
    void writeFrames(std::int64_t first, std::size_t frames);
    bool sinkPlays() const;
    std::optional<std::int64_t> playingFrame() const;
    std::optional<Clock::time_point> outputTimeOf(std::int64_t frame, Clock::time_point now) const;

    std::unique_ptr<PulseContext> m_pulse;
    pa_stream *m_stream = nullptr;
    int m_rate = 0;
    pa_time_event *m_topUp = nullptr;
    int m_ticks = 0;
    // Whether the sink plays the stream, so that its time counts.
    bool m_playing = false;
    std::optional<SoundSchedule> m_schedule;
    // Frames are counted from the stream's start; the next one to write.
    std::int64_t m_written = 0;
    std::vector<float> m_buffer;
};
