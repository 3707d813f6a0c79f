// Times `soundsetup-cli fit --all` as the operator runs it on a set that
// came as 25 downloads: 30-s stereo MP3s at 44.1 kHz, each far too long for
// its slot. The MP3s are written here, through libsndfile's MPEG encoder;
// each round fits a fresh copy of them (the check, every decode, the fit,
// the writes, the check again), with a fade and with --stretch, on an idle
// machine and with one busy thread per core.
//
//   build/bench/fit-all [ROUNDS]

#include "BusyCores.h"
#include "SoundSet.h"
#include "SoundSlot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Seconds = 30;

// Half a minute of something like a track: a melody of tones over a beat
// of noise bursts, different for every slot, the two channels apart.
bool writeMp3(const QString &path, int slot)
{
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::mt19937 random{unsigned(slot)};
    std::normal_distribution<float> noise(0, 0.1f);
    constexpr int Frames = Rate * Seconds;
    std::vector<float> samples(std::size_t(Frames) * 2);
    double phase = 0;
    for (int i = 0; i < Frames; ++i) {
        const int note = (i / (Rate / 4) + slot) % 12;
        const double hz = 220 * std::pow(2.0, note / 12.0);
        phase += 2 * std::numbers::pi * hz / Rate;
        const double beat = (i % (Rate / 2)) < Rate / 40 ? 1.0 : 0.0;
        const float tone = float(0.25 * std::sin(phase));
        const float hit = float(beat) * noise(random);
        samples[2 * std::size_t(i)] = tone + hit;
        samples[2 * std::size_t(i) + 1] = 0.8f * tone + hit;
    }
    const bool written = sf_writef_float(file, samples.data(), Frames) == Frames;
    return sf_close(file) == 0 && written;
}

bool copyFolder(const QDir &from, const QDir &to)
{
    for (const QString &name : from.entryList(QDir::Files)) {
        if (!QFile::copy(from.filePath(name), to.filePath(name)))
            return false;
    }
    return true;
}

struct Run
{
    double ms = 0;
    int exitCode = -1;
    int fitted = 0;
};

Run fitAll(const QDir &master, const QString &configHome, const QStringList &options)
{
    QTemporaryDir copy;
    Run run;
    if (!copy.isValid() || !copyFolder(master, QDir(copy.path())))
        return run;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    cli.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              QStringList{QStringLiteral("fit"), QStringLiteral("--sounds"), copy.path(), QStringLiteral("--all")} + options);
    cli.waitForFinished(600000);
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.fitted = int(QString::fromUtf8(cli.readAllStandardOutput()).count(QLatin1Char('\n')));
    return run;
}

void timeFits(const char *name, const QDir &master, const QString &configHome, const QStringList &options, int rounds)
{
    std::vector<double> ms;
    Run last;
    for (int round = 0; round < rounds; ++round) {
        last = fitAll(master, configHome, options);
        ms.push_back(last.ms);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-32s median %7.0f ms  max %7.0f ms  %5.0f ms a slot  (%d runs, %d slots fitted, exit code %d)\n",
                name, ms[ms.size() / 2], ms.back(), ms[ms.size() / 2] / std::max(1, last.fitted), rounds, last.fitted,
                last.exitCode);
}

void timeAll(const QDir &master, const QString &configHome, int rounds)
{
    timeFits("fit --all (fade)", master, configHome, {}, rounds);
    timeFits("fit --all --stretch", master, configHome, {QStringLiteral("--stretch")}, rounds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    QTemporaryDir master;
    QTemporaryDir config;
    if (!master.isValid() || !config.isValid())
        return 1;
    QElapsedTimer made;
    made.start();
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const QString name = QFileInfo(SoundSet::baseName(slot)).completeBaseName() + QStringLiteral(".mp3");
        if (!writeMp3(QDir(master.path()).filePath(name), slot.Index)) {
            std::fprintf(stderr, "fit-all: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    std::printf("fit-all: 25 MP3s of %d s, stereo, %d Hz, written in %.1f s\n", Seconds, Rate,
                double(made.elapsed()) / 1000);
    std::printf("fit-all: idle machine\n");
    timeAll(QDir(master.path()), config.path(), rounds);
    const BusyCores busy;
    std::printf("fit-all: %zu busy threads (one per core)\n", busy.count());
    timeAll(QDir(master.path()), config.path(), rounds);
    return 0;
}
