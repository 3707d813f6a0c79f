#pragma once

#include "ChannelInput.h"
#include "PulseContext.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct pa_stream;

// Listening to one source of the sound server (its default, or one named)
// on libpulse's own thread, mono at the server's rate. Every sample gets a
// steady-clock time from the server's timing figures, all taken at one
// moment the server names: how much it had written for the stream then,
// how long the source holds a sample before that, and for a sink's monitor
// how far the monitor runs ahead of what the sink plays. So how late this
// process gets to run does not move the times, and a sound played on the
// computer is found where it was played. The figures are asked for every
// 50 ms; the times follow the low end of the last second of estimates (a
// block handed over between two figures makes an estimate late, never
// early) and count as settled once two seconds have been heard and those
// agree, or after five seconds in any case. Opened with all channels, it
// keeps the source's channels apart, each with the same times.
class PulseCapture final : public ChannelInput::Capture
{
public:
    // source: a source's name; empty for the server's default.
    static std::unique_ptr<PulseCapture> open(const QString &source, QString &whyNot);
    // The same with every channel the source has.
    static std::unique_ptr<PulseCapture> openAllChannels(const QString &source, QString &whyNot);
    ~PulseCapture() override;

    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    int rate() const { return m_rate; }
    bool isAlive() const override;
    bool isSettled() const override;
    bool hasHeard(SoundInput::TimePoint until) const override;
    DecodedSound heard(SoundInput::TimePoint from, SoundInput::TimePoint to) const override;
    QString sourceName() const override { return m_sourceName; }
    int channels() const override { return m_channels; }
    DecodedSound heardOn(int channel, SoundInput::TimePoint from, SoundInput::TimePoint to) const override;

private:
    using Clock = SoundInput::Clock;

    PulseCapture() = default;
    bool connect(const QString &source, bool allChannels, QString &whyNot);
    // With m_mutex held: channel -1 is the channels' mean.
    DecodedSound cut(int channel, SoundInput::TimePoint from, SoundInput::TimePoint to) const;
    // On the server's thread.
    void read();
    void takeTiming();
    void fail();
    // With m_mutex held.
    void noteEstimate(std::int64_t originNs);
    std::int64_t frameAt(SoundInput::TimePoint t) const;

    std::unique_ptr<PulseContext> m_pulse;
    pa_stream *m_stream = nullptr;
    int m_rate = 0;
    int m_channels = 1;
    QString m_sourceName;

    // Owned by the server's thread.
    bool m_timingAsked = false;
    Clock::time_point m_timingAskedAt{};

    mutable std::mutex m_mutex;
    bool m_alive = false;
    // The last ring-size frames; frame i lives at i % size, its channels
    // side by side.
    std::vector<float> m_ring;
    std::int64_t m_frames = 0;
    // Estimates of the steady-clock time of frame 0, in ns since the
    // clock's epoch.
    std::deque<std::int64_t> m_estimates;
    std::int64_t m_originNs = 0;
    bool m_settled = false;
};
