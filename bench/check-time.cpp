// Times the check that runs before every recording (read, decode and
// measure all 25 files) on two sets: the synthetic set make-sounds writes,
// and one of 3-s 48-kHz 24-bit stereo files, the heaviest the slots take.

#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 20;

bool writeHeavySet(const QDir &sounds)
{
    constexpr int rate = 48000;
    constexpr int frames = 3 * rate;
    std::vector<int> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        samples[2 * std::size_t(i)] = samples[2 * std::size_t(i) + 1] = int(0.5 * INT_MAX * std::sin(i * 0.05));
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE *file
            = sf_open(QFile::encodeName(sounds.filePath(SoundSet::baseName(slot))).constData(), SFM_WRITE, &info);
        if (!file)
            return false;
        const bool written = sf_writef_int(file, samples.data(), frames) == frames;
        if (sf_close(file) != 0 || !written)
            return false;
    }
    return true;
}

void timeCheck(const char *name, const QString &folder)
{
    const SoundSetCheck check{SoundSet(folder)};
    std::vector<double> ms;
    int findings = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const SoundSetReport report = check.run({0, std::chrono::microseconds(0)});
        ms.push_back(timer.nsecsElapsed() / 1e6);
        findings = int(report.findings.size());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms  max %7.1f ms  (%d runs, %d findings)\n", name, ms[ms.size() / 2], ms.back(),
        Rounds, findings);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const SoundSetDir synthetic;
    if (!synthetic.isValid()) {
        std::fprintf(stderr, "check-time: %s\n", qPrintable(synthetic.error()));
        return 1;
    }
    QTemporaryDir heavy;
    if (!heavy.isValid() || !writeHeavySet(QDir(heavy.path()))) {
        std::fprintf(stderr, "check-time: cannot write the heavy set\n");
        return 1;
    }
    timeCheck("make-sounds set (22050 Hz, 16-bit)", QDir(synthetic.path()).filePath(QStringLiteral("sounds")));
    timeCheck("3 s, 48 kHz, 24-bit stereo", heavy.path());
    return 0;
}
