// The verify's figures as the operator gets them: the built soundsetup-cli
// runs `record --verify --yes --json` into the device emulator with --lofi,
// once per clean run on an idle machine, once more with one busy thread per
// core, and once each with a swapped pair, a dropped slot and two slots
// holding the same file. Prints per slot the verdict, the best sound and its
// score, the own sound's score, the best other sound's, the margin between
// the own sound and the best other one, the peak and floor heard and where
// the sound was found; then the extremes over the clean runs, which the
// thresholds in sound/match/SoundMatch.h are set from.
//
//   bench/with-null-sink build/bench/verify-scores [RUNS]

#include "BusyCores.h"
#include "EmulatorProcess.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct Extremes
{
    double ownLow = 2;
    double otherHigh = -2;
    double marginLow = 2;
    double riseLow = 1000;
    double peakLow = 1000;
    int foundLow = 100000;
    int foundHigh = -100000;
};

// The verify's slots from soundsetup-cli's result, or nothing (with why).
std::optional<QJsonArray> recordAndVerify(const QString &port, const QString &folder, const QString &configHome,
                                          qint64 *tookMs)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    cli.setProcessEnvironment(env);
    cli.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--verify"), QStringLiteral("--yes"), QStringLiteral("--json"),
               QStringLiteral("--quiet"), QStringLiteral("--port"), port, QStringLiteral("--sounds"), folder});
    if (!cli.waitForFinished(300000)) {
        cli.kill();
        cli.waitForFinished();
        std::fprintf(stderr, "verify-scores: soundsetup-cli did not finish\n");
        return std::nullopt;
    }
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    const QJsonValue slots = result.value(QStringLiteral("verify")).toObject().value(QStringLiteral("slots"));
    if (!slots.isArray()) {
        std::fprintf(stderr, "verify-scores: no verdicts (exit code %d): %s\n", cli.exitCode(),
                     cli.readAllStandardError().constData());
        return std::nullopt;
    }
    *tookMs = timer.elapsed();
    return slots.toArray();
}

bool run(const char *title, const QString &folder, const QStringList &options, Extremes *extremes)
{
    EmulatorProcess emulator(QStringList{QStringLiteral("--lofi")} + options);
    emulator.enableEars();
    if (!emulator.start() || !emulator.waitForHearing()) {
        std::fprintf(stderr, "verify-scores: the emulator does not hear the sound server: %s\n",
                     qPrintable(emulator.errorString()));
        return false;
    }
    QTemporaryDir config;
    qint64 tookMs = 0;
    const std::optional<QJsonArray> slots = recordAndVerify(emulator.portName(), folder, config.path(), &tookMs);
    emulator.stop();
    if (!slots)
        return false;

    std::printf("\n== %s (emulator --lofi %s); record and verify took %.1f s\n", title,
                qPrintable(options.join(QLatin1Char(' '))), tookMs / 1000.0);
    std::printf("slot verdict   best  score   own    other(slot)  margin  peak dB  rise dB  found ms\n");
    for (const QJsonValue &value : *slots) {
        const QJsonObject s = value.toObject();
        const int slot = s.value(QStringLiteral("slot")).toInt();
        const int best = s.value(QStringLiteral("best")).toInt(-1);
        const double score = s.value(QStringLiteral("score")).toDouble();
        const double own = s.value(QStringLiteral("own")).toDouble();
        // The best sound that is not the slot's own.
        const bool ownBest = best == slot;
        const double other = ownBest ? s.value(QStringLiteral("runnerUpScore")).toDouble() : score;
        const int otherSlot = ownBest ? s.value(QStringLiteral("runnerUp")).toInt(-1) : best;
        const double peak = s.value(QStringLiteral("peakDb")).toDouble();
        const double rise = peak - s.value(QStringLiteral("floorDb")).toDouble();
        const int found = s.value(QStringLiteral("foundAtMs")).toInt();
        std::printf("%4d %-8s %4d  %5.3f  %5.3f  %5.3f (%2d)   %6.3f  %7.1f  %7.1f  %6d\n", slot,
                    qPrintable(s.value(QStringLiteral("verdict")).toString()), best, score, own, other, otherSlot,
                    own - other, peak, rise, found);
        if (extremes) {
            extremes->ownLow = std::min(extremes->ownLow, own);
            extremes->otherHigh = std::max(extremes->otherHigh, other);
            extremes->marginLow = std::min(extremes->marginLow, own - other);
            extremes->riseLow = std::min(extremes->riseLow, rise);
            extremes->peakLow = std::min(extremes->peakLow, peak);
            extremes->foundLow = std::min(extremes->foundLow, found);
            extremes->foundHigh = std::max(extremes->foundHigh, found);
        }
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    SoundSetDir set;
    if (!set.isValid()) {
        std::fprintf(stderr, "verify-scores: %s\n", qPrintable(set.error()));
        return 1;
    }
    const QString folder = set.path() + QStringLiteral("/sounds");

    Extremes clean;
    for (int i = 1; i <= runs; ++i) {
        const QByteArray title = "clean run " + QByteArray::number(i);
        if (!run(title.constData(), folder, {}, &clean))
            return 1;
    }
    {
        const BusyCores busy;
        const QByteArray title = "clean run with " + QByteArray::number(qulonglong(busy.count())) + " busy threads";
        if (!run(title.constData(), folder, {}, &clean))
            return 1;
    }
    if (!run("slots 3 and 4 swapped", folder, {QStringLiteral("--swap"), QStringLiteral("3,4")}, nullptr)
        || !run("slot 9 dropped", folder, {QStringLiteral("--drop"), QStringLiteral("9")}, nullptr))
        return 1;
    QFile::remove(set.filePath(slotAt(12)));
    if (!QFile::copy(set.filePath(slotAt(11)), set.filePath(slotAt(12)))
        || !run("slot 12 holds slot 11's file", folder, {}, nullptr))
        return 1;

    std::printf("\nover %d clean runs (the last with every core busy): own sound at least %.3f, best other at most "
                "%.3f, margin at least %.3f;\npeak at least %.1f dBFS, %.1f dB over the floor; sound found %d to %d ms "
                "after the slot byte\n",
                runs + 1, clean.ownLow, clean.otherHigh, clean.marginLow, clean.peakLow, clean.riseLow,
                clean.foundLow, clean.foundHigh);
    return 0;
}
