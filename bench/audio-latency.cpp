// How long from PlayLocally to the first sample of the sound at the sound
// server's output, as its monitor hears it. The device starts recording a
// fixed time after the play call, so this is the part of every recording
// that the sound is late by.

#include "LocalPlayer.h"
#include "SoundSlot.h"
#include "PulseMonitor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int Plays = 25;
constexpr int ToneRate = 44100;
constexpr int ToneMs = 200;
constexpr double ToneHz = 1000;
constexpr float OnsetThreshold = 0.2f;

// The tone starts at its peak, so its first sample is its onset.
bool writeOnsetTone(const QString &path)
{
    const int frames = ToneRate * ToneMs / 1000;
    const int fade = ToneRate * 5 / 1000;
    std::vector<short> samples;
    for (int i = 0; i < frames; ++i) {
        const double ramp = std::min(1.0, double(frames - 1 - i) / fade);
        samples.push_back(short(std::lround(16000 * ramp * std::cos(2 * std::numbers::pi * ToneHz * i / ToneRate))));
    }
    SF_INFO info{};
    info.samplerate = ToneRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const bool written = sf_write_short(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    return sf_close(file) == 0 && written;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void printFigures(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("%-34s min %6.2f  median %6.2f  max %6.2f ms\n", what, values.front(), median, values.back());
}

} // namespace

int main()
{
    QTemporaryDir work;
    if (!work.isValid() || !QDir{work.path()}.mkpath(QStringLiteral("sounds")) || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "audio-latency: cannot set up a working folder\n");
        return 1;
    }
    const QString tableName = QStringLiteral("sounds\\onset.wav");
    if (!writeOnsetTone(QDir{work.path()}.filePath(QStringLiteral("sounds/onset.wav")))) {
        std::fprintf(stderr, "audio-latency: cannot write the tone\n");
        return 1;
    }

    PulseMonitor monitor;
    if (!monitor.start()) {
        std::fprintf(stderr, "audio-latency: %s\n", qPrintable(monitor.error()));
        return 1;
    }
    LocalPlayer player;
    // Opens the device; then the recorder's timing is given time to settle.
    player.PlayLocally(localSoundPath(tableName));
    std::printf("audio-latency: recording the default sink's monitor; settling 3 s\n");
    std::this_thread::sleep_for(3s);
    if (!monitor.waitUntilSettled()) {
        std::fprintf(stderr, "audio-latency: the monitor's time stamps did not settle\n");
        return 1;
    }

    std::vector<double> latencies;
    std::vector<double> calls;
    int missed = 0;
    for (int i = 0; i < Plays; ++i) {
        const Clock::time_point played = Clock::now();
        player.PlayLocally(localSoundPath(tableName));
        const Clock::time_point returned = Clock::now();
        calls.push_back(ms(returned - played));
        const Clock::time_point until = played + 400ms;
        if (!monitor.waitUntil(until)) {
            std::fprintf(stderr, "audio-latency: the recording stopped: %s\n", qPrintable(monitor.error()));
            return 1;
        }
        const auto onset = monitor.firstSound(played - 20ms, until, OnsetThreshold);
        if (!onset) {
            ++missed;
            continue;
        }
        latencies.push_back(ms(*onset - played));
        std::this_thread::sleep_for(100ms);
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "audio-latency: no tone reached the monitor in %d plays\n", Plays);
        return 1;
    }
    std::printf("audio-latency: %d plays of a %d-ms %g-Hz tone, %d not heard\n", Plays, ToneMs, ToneHz, missed);
    printFigures("PlayLocally call returns after", calls);
    printFigures("first sample at the monitor after", latencies);
    return missed == 0 ? 0 : 1;
}
