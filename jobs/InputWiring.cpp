/*
 * Works out which channel hears each device and which devices can play at once. levelOf reduces a
 * recording to a peak and a floor, decide turns those levels into a judged channel and the
 * channels that hear the device, and rounds groups devices by these. List positions serve as
 * device and channel numbers.
 */
#include "InputWiring.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int FrameMs = 10;
constexpr int FloorFrames = 5;
constexpr double NothingDb = -200;

double dbOf(double meanSquare)
{
    return meanSquare > 0 ? std::max(NothingDb, 10 * std::log10(meanSquare)) : NothingDb;
}

} // namespace

InputWiring::Level InputWiring::levelOf(const DecodedSound &heard)
{
    Level level;
    const std::size_t frame = std::size_t(std::max(1, heard.rate * FrameMs / 1000));
    std::vector<double> frames;
    for (std::size_t at = 0; at + frame <= heard.samples.size(); at += frame) {
        double sum = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            sum += double(heard.samples[i]) * double(heard.samples[i]);
        frames.push_back(sum / double(frame));
    }
    if (frames.empty())
        return level;
    // As a sine's peak: a full-scale sine reads 0 dB.
    level.peakDb = dbOf(2 * *std::max_element(frames.begin(), frames.end()));
    // Below zero marks no window yet, as a mean square never is; windows overlap, moving one frame
    // at a time.
    double quietest = -1;
    for (std::size_t i = 0; i + FloorFrames <= frames.size(); ++i) {
        double sum = 0;
        for (std::size_t j = i; j < i + FloorFrames; ++j)
            sum += frames[j];
        quietest = quietest < 0 ? sum / FloorFrames : std::min(quietest, sum / FloorFrames);
    }
    // With under five frames the floor equals the peak, so the rise is 0 and decide does not count
    // the channel as heard.
    level.floorDb = quietest < 0 ? level.peakDb : dbOf(2 * quietest);
    return level;
}

QList<InputWiring::Device> InputWiring::decide(const QList<QList<Level>> &levels)
{
    QList<Device> devices;
    for (const QList<Level> &channels : levels) {
        Device device;
        double loudest = NothingDb;
        for (qsizetype c = 0; c < channels.size(); ++c) {
            const Level &l = channels[c];
            if (l.peakDb >= HeardPeakDb && l.peakDb - l.floorDb >= HeardRiseDb && l.peakDb > loudest) {
                loudest = l.peakDb;
                device.channel = int(c);
            }
        }
        if (device.channel >= 0) {
            // A second pass, because the cut-off needs the final loudest: with -10 dB, a channel
            // at -35 can stay and one at -40 cannot.
            for (qsizetype c = 0; c < channels.size(); ++c) {
                const Level &l = channels[c];
                if (l.peakDb >= HeardPeakDb && l.peakDb - l.floorDb >= HeardRiseDb
                    && l.peakDb > loudest - CrosstalkDb)
                    device.heardOn << int(c);
            }
        }
        // Added even when unheard, so indices still match levels.
        devices << device;
    }
    return devices;
}

QList<QList<int>> InputWiring::rounds(const QList<Device> &devices)
{
    QList<int> waiting;
    for (qsizetype d = 0; d < devices.size(); ++d) {
        if (devices[d].channel >= 0)
            waiting << int(d);
    }
    QList<QList<int>> rounds;
    // Each pass places at least the first waiting device, so this ends; devices judged on channels
    // 0, 0, 1 without crosstalk give {0, 2}, then {1}.
    while (!waiting.isEmpty()) {
        QList<int> round;
        QList<int> later;
        for (const int d : waiting) {
            const Device &device = devices[d];
            const bool clashes = std::any_of(round.begin(), round.end(), [&](int other) {
                return device.heardOn.contains(devices[other].channel)
                    || devices[other].heardOn.contains(device.channel);
            });
            (clashes ? later : round) << d;
        }
        rounds << round;
        waiting = later;
    }
    return rounds;
}
