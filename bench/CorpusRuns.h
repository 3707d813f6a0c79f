#pragma once

// What the verify benches put a corpus set through: the emulator's channel
// conditions and the faults each device gets, alike for verify-corpus (the
// record), verify-replay and verify-offline (the way there).

#include "SoundCorpus.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace CorpusRuns {

struct Condition
{
    QString name;
    QStringList options; // the emulator's, besides --lofi
};

// Each condition alone and all of them together.
inline QList<Condition> conditions()
{
    const QString all = QStringLiteral("--rate 4000 --room --agc --gain -6 --clock-ppm 500");
    return {
        {QStringLiteral("lofi"), {}},
        {QStringLiteral("rate 4000"), {QStringLiteral("--rate"), QStringLiteral("4000")}},
        {QStringLiteral("room"), {QStringLiteral("--room")}},
        {QStringLiteral("agc"), {QStringLiteral("--agc")}},
        {QStringLiteral("gain -6"), {QStringLiteral("--gain"), QStringLiteral("-6")}},
        {QStringLiteral("clock +500"), {QStringLiteral("--clock-ppm"), QStringLiteral("500")}},
        {QStringLiteral("all"), all.split(QLatin1Char(' '))},
    };
}

// Two pairs swapped, one slot dropped, and the slot heard against a copy of
// the set that holds a third sound there; the hard pairs' set swaps its
// hardest pairs.
struct Faults
{
    QList<QPair<int, int>> swaps;
    int dropped = 0;
    int stranger = 0;
};

inline Faults faultsFor(SoundCorpus::Kind kind)
{
    if (kind == SoundCorpus::Kind::Pairs)
        return {{{5, 6}, {10, 11}}, 16, 13};
    return {{{3, 4}, {10, 11}}, 9, 13};
}

} // namespace CorpusRuns
