// Times the check that runs before every recording (read, decode and
// measure all 25 files) on two sets: the synthetic set make-sounds writes,
// and one of 3-s 48-kHz 24-bit stereo files, the heaviest the slots take.
// Once as the jobs call it, once as the built `soundsetup-cli check` (the
// whole program, start-up included); on an idle machine and with one busy
// thread per core.
//
//   build/bench/check-time

#include "BusyCores.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 20;

// Writes the same stereo tone for each slot that has a file. Returns false at the first file that
// cannot be opened, fully written or closed, and leaves the earlier ones in place.
bool writeHeavySet(const QDir &sounds)
{
    constexpr int rate = 48000;
    constexpr int frames = 3 * rate;
    std::vector<int> samples(std::size_t(frames) * 2);
    // Left and right sit side by side, so frame i fills entries 2i and 2i + 1, 288000 in all. The
    // tone has half of full scale and about 382 Hz (0.05 rad per frame at 48000 frames a second).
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
        // sf_writef_int counts frames, not single samples. The test below closes the file before
        // it looks at the result, so a short write does not leave it open.
        const bool written = sf_writef_int(file, samples.data(), frames) == frames;
        if (sf_close(file) != 0 || !written)
            return false;
    }
    return true;
}

// Sorts its own copy, which must not be empty. With 20 runs the median is entry 10, the upper of
// the two middle values.
void printTimes(const char *name, std::vector<double> ms, const QString &what)
{
    std::sort(ms.begin(), ms.end());
    std::printf("  %-40s median %7.1f ms  max %7.1f ms  (%d runs, %s)\n", name, ms[ms.size() / 2], ms.back(), Rounds,
                qPrintable(what));
}

void timeCheck(const char *name, const QString &folder)
{
    // Built once, outside the timing, so each round measures run() alone. The number of findings
    // printed is the last round's.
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
    printTimes(name, ms, QStringLiteral("%1 findings").arg(findings));
}

void timeCli(const char *name, const QString &folder, const QString &configHome)
{
    std::vector<double> ms;
    int exitCode = -1;
    for (int round = 0; round < Rounds; ++round) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Programs that follow the XDG convention look for their settings here instead of in the
        // user's own folder, which keeps the user's configuration out of the timing.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        cli.setProcessEnvironment(env);
        QElapsedTimer timer;
        // The environment is ready by now, so the time covers the process from start to exit, with
        // the wait capped at 60 s.
        timer.start();
        cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), {QStringLiteral("check"), QStringLiteral("--sounds"), folder});
        cli.waitForFinished(60000);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        exitCode = cli.exitCode();
    }
    printTimes(name, ms, QStringLiteral("exit code %1").arg(exitCode));
}

void timeAll(const QString &synthetic, const QString &heavy, const QString &configHome)
{
    timeCheck("check, make-sounds set (22050 Hz, 16-bit)", synthetic);
    timeCheck("check, 3 s 48 kHz 24-bit stereo", heavy);
    timeCli("soundsetup-cli check, make-sounds set", synthetic, configHome);
    timeCli("soundsetup-cli check, heavy set", heavy, configHome);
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
    QTemporaryDir config;
    // The synthetic set lies in a sounds subfolder, while the heavy files were written straight
    // into their directory.
    const QString syntheticSet = QDir(synthetic.path()).filePath(QStringLiteral("sounds"));
    std::printf("check-time: idle machine\n");
    timeAll(syntheticSet, heavy.path(), config.path());
    // Declared after the idle pass and kept until main returns, so the load covers the second pass
    // only.
    const BusyCores busy;
    std::printf("check-time: %zu busy threads (one per core)\n", busy.count());
    timeAll(syntheticSet, heavy.path(), config.path());
    return 0;
}
