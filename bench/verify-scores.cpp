// The verify job's figures against the device emulator with --lofi: a
// clean record of the synthetic set and then a verify, once per run, and
// one run each with a swapped pair, a dropped slot and two slots holding
// the same file. Prints per slot the verdict, the best sound and its score,
// the own sound's score, the best other sound's, the margin between the
// own sound and the best other one, the peak and floor heard and where the
// sound was found; then the extremes over all clean runs, which the
// thresholds in soundset/SoundMatch.h are set from.
//
//   bench/with-null-sink build/bench/verify-scores [RUNS]

#include "DeviceRig.h"
#include "SoundMatch.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

struct Extremes
{
    double ownLow = 2;
    double otherHigh = -2;
    double marginLow = 2;
    double riseLow = 1000;
    double peakLow = 1000;
    int startLow = 100000;
    int startHigh = -100000;
};

bool run(const char *title, const QString &folder, const QStringList &options, Extremes *extremes)
{
    DeviceRig rig(folder, QStringList{QStringLiteral("--lofi")} + options);
    if (!rig.start()) {
        std::fprintf(stderr, "verify-scores: %s\n", qPrintable(rig.error()));
        return false;
    }
    if (!rig.recordAll()) {
        std::fprintf(stderr, "verify-scores: record-all did not run to its end\n");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const auto report = rig.verify();
    const qint64 tookMs = timer.elapsed();
    if (!report) {
        std::fprintf(stderr, "verify-scores: verify did not run to its end: %s\n",
                     qPrintable((rig.refusals + rig.stops).join(QLatin1Char(' '))));
        return false;
    }
    std::printf("\n== %s (emulator --lofi %s); verify took %.1f s\n", title, qPrintable(options.join(QLatin1Char(' '))),
                tookMs / 1000.0);
    std::printf("slot verdict   best  score   own    other(slot)  margin  peak dB  rise dB  start ms\n");
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = report->slots[slot.Index];
        if (!h.played)
            continue;
        const SoundMatch::Result &m = h.match;
        // The best sound that is not the slot's own.
        const bool ownBest = m.best == slot.Index;
        const double other = ownBest ? m.runnerUpScore : m.score;
        const int otherSlot = ownBest ? m.runnerUp : m.best;
        const double rise = m.peakDb - m.floorDb;
        std::printf("%4d %-8s %4d  %5.3f  %5.3f  %5.3f (%2d)   %6.3f  %7.1f  %7.1f  %6d\n", slot.Index,
                    qPrintable(VerifyReport::verdictKey(m.verdict)), m.best, m.score, m.ownScore, other, otherSlot,
                    m.ownScore - other, m.peakDb, rise, m.startMs - h.playedAtMs);
        if (extremes) {
            extremes->ownLow = std::min(extremes->ownLow, m.ownScore);
            extremes->otherHigh = std::max(extremes->otherHigh, other);
            extremes->marginLow = std::min(extremes->marginLow, m.ownScore - other);
            extremes->riseLow = std::min(extremes->riseLow, rise);
            extremes->peakLow = std::min(extremes->peakLow, m.peakDb);
            extremes->startLow = std::min(extremes->startLow, m.startMs - h.playedAtMs);
            extremes->startHigh = std::max(extremes->startHigh, m.startMs - h.playedAtMs);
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
    if (!run("slots 3 and 4 swapped", folder, {QStringLiteral("--swap"), QStringLiteral("3,4")}, nullptr)
        || !run("slot 9 dropped", folder, {QStringLiteral("--drop"), QStringLiteral("9")}, nullptr))
        return 1;
    QFile::remove(set.filePath(slotAt(12)));
    if (!QFile::copy(set.filePath(slotAt(11)), set.filePath(slotAt(12))) || !run("slot 12 holds slot 11's file", folder, {}, nullptr))
        return 1;

    std::printf("\nover %d clean runs: own sound at least %.3f, best other at most %.3f, margin at least %.3f;\n"
                "peak at least %.1f dBFS, %.1f dB over the floor; sound found %d to %d ms after the slot byte\n",
                runs, clean.ownLow, clean.otherHigh, clean.marginLow, clean.peakLow, clean.riseLow, clean.startLow,
                clean.startHigh);
    return 0;
}
