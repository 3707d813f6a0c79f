// Where the player's sounds land at the sound server's output, as the
// default sink's monitor hears them: the first sample of a preview against
// the play call, the first sample of a scheduled play against the moment it
// was asked for, each over many plays, on an idle machine and with one busy
// thread per core; and the silent gaps inside played tones (dropouts).
// The record-all job tells the device to record a fixed time after it asks
// for the sound, so the spread of the scheduled figure is what a recording's
// start wanders by.

#include "BusyCores.h"
#include "LocalPlayer.h"
#include "PulseMonitor.h"
#include "SoundFile.h"
#include "SoundSlot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int DefaultPlays = 100;
constexpr int DefaultSoakSeconds = 20;
constexpr int ToneRate = 44100;
constexpr int ToneMs = 150;
constexpr double ToneHz = 1000;
constexpr float OnsetThreshold = 0.2f;
// A 0.5-amplitude sine stays under this for a fraction of a sample at each
// zero crossing, so a run of 1 ms under it is silence, not the waveform.
constexpr float SilenceThreshold = 0.02f;
constexpr int GapFrames = PulseMonitor::SampleRate / 1000;
// What the record-all job asks for: 100 ms wait, two paced bytes, one byte
// on the wire; a random extra spreads the requests over the output's buffer
// phases.
constexpr auto JobLead = std::chrono::microseconds{121'040};
constexpr int PhaseSpreadUs = 25'000;

// The tone starts at its peak, so its first sample is its onset.
std::vector<float> onsetTone(int ms)
{
    const int frames = ToneRate * ms / 1000;
    const int fade = ToneRate * 5 / 1000;
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const double ramp = std::min(1.0, double(frames - 1 - i) / fade);
        samples.push_back(float(0.5 * ramp * std::cos(2 * std::numbers::pi * ToneHz * i / ToneRate)));
    }
    return samples;
}

bool writeWav(const QString &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = ToneRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto n = sf_count_t(samples.size());
    const bool written = sf_write_float(file, samples.data(), n) == n;
    return sf_close(file) == 0 && written;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Silent runs of at least GapFrames strictly inside [from, to).
int countGaps(const PulseMonitor &monitor, Clock::time_point from, Clock::time_point to)
{
    const std::vector<float> block = monitor.samples(from, to);
    int gaps = 0;
    int quiet = 0;
    for (float x : block) {
        if (std::abs(x) < SilenceThreshold) {
            if (++quiet == GapFrames)
                ++gaps;
        } else {
            quiet = 0;
        }
    }
    return gaps;
}


struct Figures
{
    std::vector<double> offsetsMs; // first sample at the monitor less the moment asked for
    std::vector<double> callsMs;   // how long the play call took
    int missed = 0;
    int gaps = 0;
};

enum class Kind { Preview, Scheduled };

// Plays the tone `plays` times and measures each onset; false when the
// recording stopped.
bool measure(SoundOutput &player, const PulseMonitor &monitor, Kind kind, int plays, const QString &tableName,
             const std::shared_ptr<const DecodedSound> &tone, Figures &figures)
{
    std::mt19937 phases{12345};
    std::uniform_int_distribution<int> extraUs{0, PhaseSpreadUs};
    for (int i = 0; i < plays; ++i) {
        const Clock::time_point called = Clock::now();
        Clock::time_point asked = called;
        if (kind == Kind::Preview) {
            player.PlayLocally(localSoundPath(tableName));
        } else {
            asked = called + JobLead + std::chrono::microseconds{extraUs(phases)};
            player.playAt(tone, asked);
        }
        figures.callsMs.push_back(ms(Clock::now() - called));
        const Clock::time_point until = asked + std::chrono::milliseconds{ToneMs} + 250ms;
        if (!monitor.waitUntil(until)) {
            std::fprintf(stderr, "audio-latency: the recording stopped: %s\n", qPrintable(monitor.error()));
            return false;
        }
        const auto onset = monitor.firstSound(called - 20ms, until, OnsetThreshold);
        const auto end = onset ? monitor.lastSound(*onset, until, OnsetThreshold) : std::nullopt;
        if (!onset || !end) {
            ++figures.missed;
            continue;
        }
        figures.offsetsMs.push_back(ms(*onset - asked));
        // The last 5 ms fade out, and the fade's tail counts as quiet.
        figures.gaps += countGaps(monitor, *onset, *end - 6ms);
        std::this_thread::sleep_for(std::chrono::milliseconds{10 + i % 7});
    }
    return true;
}

// A long tone, scheduled like a recording; the silent gaps inside it.
std::optional<int> soak(SoundOutput &player, const PulseMonitor &monitor, int seconds)
{
    auto tone = std::make_shared<DecodedSound>();
    tone->rate = ToneRate;
    tone->samples = onsetTone(seconds * 1000);
    const Clock::time_point asked = Clock::now() + JobLead;
    player.playAt(tone, asked);
    const Clock::time_point until = asked + std::chrono::seconds{seconds} + 300ms;
    std::this_thread::sleep_until(until);
    if (!monitor.waitUntil(until))
        return std::nullopt;
    const auto onset = monitor.firstSound(asked - 50ms, until, OnsetThreshold);
    const auto end = onset ? monitor.lastSound(*onset, until, OnsetThreshold) : std::nullopt;
    if (!onset || !end)
        return std::nullopt;
    return countGaps(monitor, *onset, *end - 6ms);
}

void printFigures(const char *what, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("  %-40s none heard\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("  %-40s median %7.2f  min %7.2f  max %7.2f  spread %6.2f ms\n", what, median, values.front(),
                values.back(), values.back() - values.front());
}

bool runSet(const char *title, SoundOutput &player, const PulseMonitor &monitor, int plays,
            const QString &tableName, const std::shared_ptr<const DecodedSound> &tone, int &dropouts)
{
    Figures previews;
    Figures scheduled;
    if (!measure(player, monitor, Kind::Preview, plays, tableName, tone, previews)
        || !measure(player, monitor, Kind::Scheduled, plays, tableName, tone, scheduled))
        return false;
    std::printf("%s: %d previews (%d not heard), %d scheduled plays (%d not heard), %d-ms %g-Hz tone\n", title,
                plays, previews.missed, plays, scheduled.missed, ToneMs, ToneHz);
    printFigures("preview: first sample after the call", previews.offsetsMs);
    printFigures("scheduled: first sample less the moment", scheduled.offsetsMs);
    printFigures("play call returns after", previews.callsMs);
    std::printf("  silent gaps >= 1 ms inside the tones: %d\n", previews.gaps + scheduled.gaps);
    dropouts += previews.gaps + scheduled.gaps + previews.missed + scheduled.missed;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int plays = DefaultPlays;
    int soakSeconds = DefaultSoakSeconds;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--plays") == 0)
            plays = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--soak") == 0)
            soakSeconds = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir work;
    if (!work.isValid() || !QDir{work.path()}.mkpath(QStringLiteral("sounds")) || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "audio-latency: cannot set up a working folder\n");
        return 1;
    }
    const QString tableName = QStringLiteral("sounds\\onset.wav");
    if (!writeWav(QDir{work.path()}.filePath(QStringLiteral("sounds/onset.wav")), onsetTone(ToneMs))) {
        std::fprintf(stderr, "audio-latency: cannot write the tone\n");
        return 1;
    }
    const SoundFile file = SoundFile::read(localSoundPath(tableName));
    if (!file.sound()) {
        std::fprintf(stderr, "audio-latency: cannot decode the tone\n");
        return 1;
    }

    PulseMonitor monitor;
    if (!monitor.start()) {
        std::fprintf(stderr, "audio-latency: %s\n", qPrintable(monitor.error()));
        return 1;
    }
    LocalPlayer player;
    if (!player.hasOutput()) {
        std::fprintf(stderr, "audio-latency: no sound output\n");
        return 1;
    }
    player.PlayLocally(localSoundPath(tableName));
    std::printf("audio-latency: recording the default sink's monitor; settling 3 s\n");
    std::this_thread::sleep_for(3s);
    if (!monitor.waitUntilSettled()) {
        std::fprintf(stderr, "audio-latency: the monitor's time stamps did not settle\n");
        return 1;
    }
    std::printf("audio-latency: the output reports a latency of %.2f ms\n",
                std::chrono::duration<double, std::milli>(player.outputLatency()).count());

    int idleDropouts = 0;
    int busyDropouts = 0;
    if (!runSet("idle", player, monitor, plays, tableName, file.sound(), idleDropouts))
        return 1;
    const auto idleSoak = soak(player, monitor, soakSeconds);
    {
        BusyCores busy;
        std::printf("busy: %zu spinning threads started\n", busy.count());
        if (!runSet("busy", player, monitor, plays, tableName, file.sound(), busyDropouts))
            return 1;
        const auto busySoak = soak(player, monitor, soakSeconds);
        std::printf("soak: %d-s tone idle: %s gaps; with every core busy: %s gaps\n", soakSeconds,
                    idleSoak ? qPrintable(QString::number(*idleSoak)) : "not heard,",
                    busySoak ? qPrintable(QString::number(*busySoak)) : "not heard,");
        idleDropouts += idleSoak.value_or(1);
        busyDropouts += busySoak.value_or(1);
    }
    std::printf("dropouts (silent gaps >= 1 ms, tones not heard): idle %d, busy %d\n", idleDropouts, busyDropouts);
    return 0;
}
