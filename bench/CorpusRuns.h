#pragma once

// What the verify benches put a corpus set through and how they count
// what verify made of it: the emulator's channel conditions, the faults
// each device gets, and what is a false alarm or a miss, alike for
// verify-corpus (the record), verify-replay and verify-offline (the way
// there).

#include "ChipReach.h"
#include "EmulatorCommandLine.h"
#include "SoundCorpus.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>

namespace CorpusRuns {

struct Condition
{
    QString name;
    QStringList options; // the emulator's
};

// No channel at all, then each condition alone over --lofi and all of them
// together.
inline QList<Condition> conditions()
{
    const auto lofi = [](const QString &more) {
        return (QStringLiteral("--lofi ") + more).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    return {
        {QStringLiteral("none"), {}},
        {QStringLiteral("lofi"), lofi({})},
        {QStringLiteral("rate 4000"), lofi(QStringLiteral("--rate 4000"))},
        {QStringLiteral("room"), lofi(QStringLiteral("--room"))},
        {QStringLiteral("agc"), lofi(QStringLiteral("--agc"))},
        {QStringLiteral("gain -6"), lofi(QStringLiteral("--gain -6"))},
        {QStringLiteral("clock +500"), lofi(QStringLiteral("--clock-ppm 500"))},
        {QStringLiteral("all"), lofi(QStringLiteral("--rate 4000 --room --agc --gain -6 --clock-ppm 500"))},
    };
}

// Which half of the corpus a set is in. Thresholds and rules are tuned on
// the tuning half only; the held-out half is measured. Material a reported
// fault named is tuning material; the rest goes by a fixed hash of the
// set's name (FNV-1a, its lowest bit).
enum class Half { Tuning, HeldOut };

inline Half halfOf(const QString &set)
{
    static const QStringList named{QStringLiteral("pairs"),      QStringLiteral("freedesktop"),
                                   QStringLiteral("freedesktop-b"), QStringLiteral("chords"),
                                   QStringLiteral("flite-rms"),  QStringLiteral("flite-slt")};
    const QString base = set.section(QStringLiteral("-stranger-"), 0, 0);
    if (named.contains(base))
        return Half::Tuning;
    std::uint32_t hash = 2166136261u;
    for (const char c : base.toUtf8()) {
        hash ^= std::uint8_t(c);
        hash *= 16777619u;
    }
    return hash & 1 ? Half::HeldOut : Half::Tuning;
}

// One device's channel drawn from the family a real bench may give, by its
// seed: a small speaker's low cut of 150 to 500 Hz, the chip's band ending
// at 2 to 6 kHz, its steps 8-bit or finer, its level -12 to +6 dB, a room
// of its own seed (half the draws) with noise of -50 to -30 dBFS, and a
// microphone riding its gain or not.
inline Condition drawn(unsigned seed)
{
    std::mt19937 random{seed * 7919u + 17u};
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const auto coin = [&] { return std::bernoulli_distribution(0.5)(random); };
    const int low = int(std::lround(uniform(150, 500)));
    const int high = int(std::lround(uniform(2000, 6000)));
    // A chip fast enough for its band (its own ends a little under half its rate).
    const int rate = std::clamp(int(std::lround(high * 7.0 / 3 / 100)) * 100 + 100, 4000, 12000);
    QStringList options{QStringLiteral("--band"), QStringLiteral("%1-%2").arg(low).arg(high), QStringLiteral("--rate"),
                        QString::number(rate)};
    if (coin())
        options << QStringLiteral("--lofi");
    options << QStringLiteral("--gain") << QString::number(std::lround(uniform(-12, 6)));
    if (coin())
        options << QStringLiteral("--room") << QStringLiteral("--room-seed") << QString::number(seed)
                << QStringLiteral("--room-noise") << QString::number(std::lround(uniform(-50, -30)));
    if (coin())
        options << QStringLiteral("--agc");
    return {QStringLiteral("draw %1").arg(seed), options};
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

// The slot a swap put in place of `slot`'s sound; -1 for none.
inline int partnerOf(const Faults &faults, int slot)
{
    for (const auto &[a, b] : faults.swaps) {
        if (slot == a)
            return b;
        if (slot == b)
            return a;
    }
    return -1;
}

// The condition's channel, as the emulator reads it from its command line.
inline Channel channelOf(const Condition &condition)
{
    const EmulatorCommandLine line(QStringList{QStringLiteral("device-emulator")} + condition.options);
    return line.options().channel;
}

// What verify made of one slot, by the verdict's key in --json.
struct Verdict
{
    QString verdict;
    int best = -1;
    int alike = -1;
    double score = 0;
    double own = 0;
    double runnerUpScore = 0;
};

// How one slot counts: as it should be, a false alarm, a miss, or a slot
// whose sound lies beyond the chip (ChipReach.h), counted apart.
enum class Counted { Fine, FalseAlarm, Miss, Beyond };

struct Tally
{
    int sets = 0;
    int slots = 0;
    int falseAlarms = 0;
    int misses = 0;
    int beyond = 0;
    double ownLow = 2;
    double otherHigh = -2;
    double marginLow = 2;
    QStringList notes;

    void add(const Tally &t)
    {
        sets += t.sets;
        slots += t.slots;
        falseAlarms += t.falseAlarms;
        misses += t.misses;
        beyond += t.beyond;
        ownLow = std::min(ownLow, t.ownLow);
        otherHigh = std::max(otherHigh, t.otherHigh);
        marginLow = std::min(marginLow, t.marginLow);
        notes += t.notes;
    }

    // A slot of a device with `faults`: a swapped slot must be wrong naming
    // its partner (or alike with it), the dropped one empty, every other
    // ok (or alike with a sound nobody tells from it). The scores of the
    // slots that hold their own sound and came back fine go into the figures.
    Counted count(const SoundCorpus::Set &set, const Faults &faults, bool beyondTheChip, int slot, const Verdict &v)
    {
        // A slot a small theme leaves without a file holds the alert tone,
        // which no sound of the set is: nothing to count.
        if (set.sameAs[std::size_t(slot)] < 0)
            return Counted::Fine;
        ++slots;
        const int partner = partnerOf(faults, slot);
        if (partner >= 0) {
            const bool told = (v.verdict == QLatin1String("wrong") && v.best >= 0
                               && set.sameAs[std::size_t(v.best)] == set.sameAs[std::size_t(partner)])
                              || (v.verdict == QLatin1String("alike") && set.mayBeAlike(slot, partner));
            return told ? Counted::Fine : (++misses, Counted::Miss);
        }
        if (slot == faults.dropped)
            return v.verdict == QLatin1String("empty") ? Counted::Fine : (++misses, Counted::Miss);
        const bool fine = v.verdict == QLatin1String("ok")
                          || (v.verdict == QLatin1String("alike") && set.mayBeAlike(slot, v.alike));
        if (!fine)
            return beyondTheChip ? (++beyond, Counted::Beyond) : (++falseAlarms, Counted::FalseAlarm);
        // The best other sound: the runner-up where the own one (or one
        // nobody tells from it) led; the runner-up is never of those.
        const bool ownLed = v.verdict == QLatin1String("alike")
                            || (v.best >= 0 && set.sameAs[std::size_t(v.best)] == set.sameAs[std::size_t(slot)]);
        const double other = ownLed ? v.runnerUpScore : v.score;
        ownLow = std::min(ownLow, v.own);
        otherHigh = std::max(otherHigh, other);
        marginLow = std::min(marginLow, v.own - other);
        return Counted::Fine;
    }

    // The third sound, heard against a copy of the set that holds another
    // sound in its slot: any verdict but ok (or alike) has found it; none
    // at all has not.
    bool countStranger(const QString &verdict)
    {
        ++slots;
        const bool found = !verdict.isEmpty() && verdict != QLatin1String("ok") && verdict != QLatin1String("alike");
        if (!found)
            ++misses;
        return found;
    }
};

// How a note on a slot starts: empty where it counted as it should.
inline QString labelOf(Counted counted, const Faults &faults, int slot)
{
    switch (counted) {
    case Counted::Fine: return {};
    case Counted::FalseAlarm: return QStringLiteral("false alarm ");
    case Counted::Beyond: return QStringLiteral("beyond the chip ");
    case Counted::Miss:
        return slot == faults.dropped ? QStringLiteral("miss (dropped) ")
                                      : QStringLiteral("miss (swapped with %1) ").arg(partnerOf(faults, slot));
    }
    return {};
}

// The conditions named on a command line (all of them for none); nullopt
// after saying on stderr which there are, where one of them is not.
inline std::optional<QList<Condition>> conditionsNamed(const QString &names, const char *program)
{
    QList<Condition> chosen = conditions();
    if (names.isEmpty())
        return chosen;
    const QStringList wanted = names.split(QLatin1Char(','));
    chosen.removeIf([&](const Condition &c) { return !wanted.contains(c.name); });
    if (chosen.size() != wanted.size()) {
        QStringList known;
        for (const Condition &c : conditions())
            known << c.name;
        std::fprintf(stderr, "%s: conditions are among %s\n", program, qPrintable(known.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    return chosen;
}

// The sets named on a command line (all of them for none); nullopt after
// naming the first one there is not, on stderr.
inline std::optional<QList<SoundCorpus::Kind>> kindsNamed(const QString &names, const char *program)
{
    if (names.isEmpty())
        return SoundCorpus::kinds();
    QList<SoundCorpus::Kind> kinds;
    for (const QString &name : names.split(QLatin1Char(','))) {
        const std::optional<SoundCorpus::Kind> kind = SoundCorpus::kindNamed(name);
        if (!kind) {
            std::fprintf(stderr, "%s: no set named %s\n", program, qPrintable(name));
            return std::nullopt;
        }
        kinds << *kind;
    }
    return kinds;
}

} // namespace CorpusRuns
