// Writes a complete set of 25 synthetic sounds under DIR/sounds, one per
// slot, for the demo and the tests. Each slot has a pitch no other slot uses
// and its own pattern of loud and soft parts, so a recording can be matched
// to the slot it came from; each ends well inside the slot's recording
// window.

#include "SoundSlot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int Rate = 22050;
constexpr int SegmentMs = 50;
constexpr int FadeMs = 10;
constexpr int EdgeMs = 5;
constexpr double Peak = 0.5;
constexpr double SoftLevel = 0.45;

// A ninth of an octave per slot: neighbours are 9 % apart, 300 Hz to 2400 Hz.
double slotHz(int index)
{
    return 300.0 * std::pow(2.0, (index - 1) / 8.0);
}

// The device cuts a recording at the end of its window; stay clear of it.
int slotLengthMs(const SoundSlot &slot)
{
    switch (slot.RecordWindowMs) {
    case 700: return 500;
    case 3000: return 2500;
    case 1500: return 1200;
    default: return slot.RecordWindowMs - 200;
    }
}

// Whether 50-ms segment k of slot `index` is loud: a short shift-register
// sequence seeded by the slot, so no two slots share the pattern.
std::vector<bool> loudSegments(int index, int count)
{
    std::vector<bool> loud;
    unsigned state = (0x5Au ^ unsigned(index * 37)) & 0xFFu;
    for (int k = 0; k < count; ++k) {
        const unsigned bit = ((state >> 0) ^ (state >> 2) ^ (state >> 3) ^ (state >> 5)) & 1u;
        state = ((state >> 1) | (bit << 7)) & 0xFFu;
        loud.push_back(k == 0 || (state & 1u) != 0);
    }
    return loud;
}

std::vector<short> synthesize(int index, int lengthMs)
{
    const int frames = Rate * lengthMs / 1000;
    const int segment = Rate * SegmentMs / 1000;
    const int edge = Rate * EdgeMs / 1000;
    const int fade = Rate * FadeMs / 1000;
    const std::vector<bool> loud = loudSegments(index, frames / segment + 1);
    const double hz = slotHz(index);

    std::vector<short> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Level of this segment, eased into from the previous one.
        const int k = i / segment;
        const double here = loud[std::size_t(k)] ? 1.0 : SoftLevel;
        const double before = k > 0 ? (loud[std::size_t(k - 1)] ? 1.0 : SoftLevel) : here;
        const double t = std::min(1.0, double(i % segment) / edge);
        const double level = before + (here - before) * (0.5 - 0.5 * std::cos(std::numbers::pi * t));
        const double ramp = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
        const double x = Peak * level * ramp * std::sin(2 * std::numbers::pi * hz * i / Rate);
        samples[std::size_t(i)] = short(std::lround(x * 32767));
    }
    return samples;
}

bool writeWav(const QString &path, const std::vector<short> &samples)
{
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make-sounds: %s: %s\n", qPrintable(path), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t written = sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    const bool ok = written == sf_count_t(samples.size()) && sf_close(file) == 0;
    if (!ok)
        std::fprintf(stderr, "make-sounds: %s: write failed\n", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("make-sounds"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOUNDSETUP_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a demo sound set, 25 synthetic sounds, into DIR/sounds."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The folder to write sounds/ into."));
    // An option is never taken for the folder; a wrong command line ends
    // with status 2, as the other programs' do.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "make-sounds: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        std::fprintf(stderr, "make-sounds: name one folder\n%s", qPrintable(parser.helpText()));
        return 2;
    }
    const QDir base{folders.first()};
    if (!base.mkpath(QStringLiteral("sounds"))) {
        std::fprintf(stderr, "make-sounds: cannot create %s\n", qPrintable(base.filePath(QStringLiteral("sounds"))));
        return 1;
    }
    int written = 0;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const QString path = localSoundPath(slot.fileName(), base);
        const int lengthMs = slotLengthMs(slot);
        if (!writeWav(path, synthesize(slot.Index, lengthMs)))
            return 1;
        std::printf("%s  %4d ms  %6.1f Hz\n", qPrintable(base.relativeFilePath(path)), lengthMs, slotHz(slot.Index));
        ++written;
    }
    std::printf("make-sounds: %d files in %s\n", written, qPrintable(base.filePath(QStringLiteral("sounds"))));
    return 0;
}
