// The verify's comparison re-judged on what a device once played back, so a
// change to the comparison can be weighed in seconds instead of the hour
// verify-corpus takes. `capture` records and verifies corpus sets through
// the jobs as the front ends run them (the real serial component, player
// and sound input, into the device emulator with verify-corpus's channel
// conditions and faults) and keeps what was heard of each slot in DIR;
// `judge` compares what DIR holds with the sets again, with the comparison
// this program was built with, and counts false alarms and misses as
// verify-corpus does (the third sound: the slot heard against a copy of
// the set that holds another sound there). Figures for the record come
// from verify-corpus, through the real soundsetup-cli; these are for the
// way there.
//
//   bench/with-null-sink build/bench/verify-replay capture DIR [--sets a,b] [--conditions a,b]
//   build/bench/verify-replay judge DIR [--verbose]

#include "CorpusRuns.h"
#include "DeviceRig.h"
#include "PrivateSink.h"
#include "SoundCorpus.h"
#include "SoundSetCheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

using CorpusRuns::Condition;
using CorpusRuns::conditions;
using CorpusRuns::Faults;
using CorpusRuns::faultsFor;

bool save(const QString &path, const DecodedSound &sound)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out << qint32(sound.rate) << quint32(sound.samples.size());
    out.writeRawData(reinterpret_cast<const char *>(sound.samples.data()), int(sound.samples.size() * sizeof(float)));
    return out.status() == QDataStream::Ok;
}

std::optional<DecodedSound> load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream in(&file);
    qint32 rate = 0;
    quint32 count = 0;
    in >> rate >> count;
    DecodedSound sound;
    sound.rate = rate;
    sound.samples.resize(count);
    if (in.readRawData(reinterpret_cast<char *>(sound.samples.data()), int(count * sizeof(float)))
        != int(count * sizeof(float)))
        return std::nullopt;
    return sound;
}

QString runFolder(const QString &dir, const QString &set, const QString &condition)
{
    return dir + QLatin1Char('/') + set + QLatin1Char('_') + QString(condition).replace(QLatin1Char(' '), QLatin1Char('_'));
}

int capture(SoundCorpus &corpus, const QString &dir, const QList<SoundCorpus::Kind> &kinds,
            const QList<Condition> &chosen)
{
    for (const Condition &condition : chosen) {
        for (const SoundCorpus::Kind kind : kinds) {
            const SoundCorpus::Set *set = corpus.set(kind);
            if (!set) {
                std::fprintf(stderr, "verify-replay: %s\n", qPrintable(corpus.error()));
                return 1;
            }
            const PrivateSink sink;
            if (!sink.name().isEmpty()) {
                qputenv("PULSE_SINK", sink.name().toUtf8());
                qputenv("PULSE_SOURCE", (sink.name() + QStringLiteral(".monitor")).toUtf8());
            }
            const Faults faults = faultsFor(kind);
            QStringList options{QStringLiteral("--lofi")};
            options += condition.options;
            for (const auto &[a, b] : faults.swaps)
                options << QStringLiteral("--swap") << QStringLiteral("%1,%2").arg(a).arg(b);
            options << QStringLiteral("--drop") << QString::number(faults.dropped);
            DeviceRig rig(set->folder + QStringLiteral("/sounds"), options);
            std::optional<VerifyReport> report;
            if (rig.start() && rig.recordAll())
                report = rig.verify();
            if (!report) {
                std::fprintf(stderr, "verify-replay: %s, %s: %s %s\n", qPrintable(set->name),
                             qPrintable(condition.name), qPrintable(rig.error()),
                             qPrintable((rig.refusals + rig.stops).join(QLatin1Char(' '))));
                continue;
            }
            const QString folder = runFolder(dir, set->name, condition.name);
            QDir().mkpath(folder);
            for (const SoundSlot &slot : soundSlots()) {
                const SlotHearing &h = report->slots[slot.Index];
                if (h.played && h.heard)
                    save(QStringLiteral("%1/slot_%2.heard").arg(folder).arg(slot.Index, 2, 10, QLatin1Char('0')),
                         *h.heard);
            }
            std::printf("captured %s, %s\n", qPrintable(set->name), qPrintable(condition.name));
            std::fflush(stdout);
        }
    }
    return 0;
}

SoundMatch::Sounds soundsOf(const SoundCorpus::Set &set)
{
    const SoundSetReport report = SoundSetCheck(SoundSet(set.folder + QStringLiteral("/sounds"))).run({});
    SoundMatch::Sounds sounds;
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = report.slots[slot.Index].sound;
    return sounds;
}

const char *verdictName(HeardVerdict v)
{
    switch (v) {
    case HeardVerdict::Ok: return "ok";
    case HeardVerdict::Wrong: return "wrong";
    case HeardVerdict::Empty: return "empty";
    case HeardVerdict::Quiet: return "quiet";
    case HeardVerdict::Clipped: return "clipped";
    case HeardVerdict::Unsure: return "unsure";
    case HeardVerdict::Alike: return "alike";
    }
    return "?";
}

struct Tally
{
    int slots = 0;
    int falseAlarms = 0;
    int misses = 0;
    double ownLow = 2;
    double otherHigh = -2;
    double marginLow = 2;
    void add(const Tally &t)
    {
        slots += t.slots;
        falseAlarms += t.falseAlarms;
        misses += t.misses;
        ownLow = std::min(ownLow, t.ownLow);
        otherHigh = std::max(otherHigh, t.otherHigh);
        marginLow = std::min(marginLow, t.marginLow);
    }
};

int judge(SoundCorpus &corpus, const QString &dir, bool verbose)
{
    std::map<QString, Tally> byCondition;
    Tally total;
    for (const Condition &condition : conditions()) {
        for (const SoundCorpus::Kind kind : SoundCorpus::kinds()) {
            const QString name = SoundCorpus::nameOf(kind);
            const QString folder = runFolder(dir, name, condition.name);
            if (!QDir(folder).exists())
                continue;
            const SoundCorpus::Set *set = corpus.set(kind);
            const Faults faults = faultsFor(kind);
            const SoundCorpus::Set *strangerSet = set ? corpus.withStranger(kind, faults.stranger) : nullptr;
            if (!set || !strangerSet) {
                std::fprintf(stderr, "verify-replay: %s\n", qPrintable(corpus.error()));
                return 1;
            }
            const SoundMatch match(soundsOf(*set));
            const SoundMatch strangerMatch(soundsOf(*strangerSet));
            const SoundMatch::Starts starts = VerifyJob::soundStarts(0);
            const auto partnerOf = [&](int slot) {
                for (const auto &[a, b] : faults.swaps) {
                    if (slot == a)
                        return b;
                    if (slot == b)
                        return a;
                }
                return -1;
            };
            Tally t;
            for (const SoundSlot &slot : soundSlots()) {
                const std::optional<DecodedSound> heard =
                    load(QStringLiteral("%1/slot_%2.heard").arg(folder).arg(slot.Index, 2, 10, QLatin1Char('0')));
                if (!heard)
                    continue;
                const SoundMatch::Result r = match.judge(slot.Index, *heard, starts);
                const QString verdict = QLatin1String(verdictName(r.verdict));
                const int partner = partnerOf(slot.Index);
                ++t.slots;
                const QString said =
                    QStringLiteral("%1, %2: slot %3 (%4) %5, best %6 at %7, own %8, next %9 at %10, peak %11 floor %12")
                        .arg(name, condition.name)
                        .arg(slot.Index)
                        .arg(set->what[slot.Index])
                        .arg(verdict)
                        .arg(r.best)
                        .arg(r.score, 0, 'f', 3)
                        .arg(r.ownScore, 0, 'f', 3)
                        .arg(r.runnerUp)
                        .arg(r.runnerUpScore, 0, 'f', 3)
                        .arg(r.peakDb, 0, 'f', 1)
                        .arg(r.floorDb, 0, 'f', 1);
                QString fault;
                if (partner >= 0) {
                    const bool told = (r.verdict == HeardVerdict::Wrong
                                       && set->sameAs[std::size_t(r.best)] == set->sameAs[std::size_t(partner)])
                                      || (r.verdict == HeardVerdict::Alike && set->mayBeAlike(slot.Index, partner));
                    if (!told) {
                        ++t.misses;
                        fault = QStringLiteral("miss (swapped) ");
                    }
                } else if (slot.Index == faults.dropped) {
                    if (r.verdict != HeardVerdict::Empty) {
                        ++t.misses;
                        fault = QStringLiteral("miss (dropped) ");
                    }
                } else {
                    const bool fine = r.verdict == HeardVerdict::Ok
                                      || (r.verdict == HeardVerdict::Alike && set->mayBeAlike(slot.Index, r.alike));
                    if (!fine) {
                        ++t.falseAlarms;
                        fault = QStringLiteral("false alarm ");
                    } else {
                        const bool ownLed = r.verdict == HeardVerdict::Alike
                                            || set->sameAs[std::size_t(r.best)] == set->sameAs[slot.Index];
                        const double other = ownLed ? r.runnerUpScore : r.score;
                        t.ownLow = std::min(t.ownLow, r.ownScore);
                        t.otherHigh = std::max(t.otherHigh, other);
                        t.marginLow = std::min(t.marginLow, r.ownScore - other);
                    }
                }
                if (!fault.isEmpty() || verbose)
                    std::printf("    %s%s\n", qPrintable(fault), qPrintable(said));
                if (slot.Index == faults.stranger) {
                    const SoundMatch::Result s = strangerMatch.judge(slot.Index, *heard, starts);
                    ++t.slots;
                    if (s.verdict == HeardVerdict::Ok || s.verdict == HeardVerdict::Alike) {
                        ++t.misses;
                        std::printf("    miss (a third sound) %s, %s: slot %d %s at %.3f\n", qPrintable(name),
                                    qPrintable(condition.name), slot.Index, verdictName(s.verdict), s.score);
                    }
                }
            }
            byCondition[condition.name].add(t);
            total.add(t);
        }
    }
    std::printf("%-16s %5s %6s %6s   %5s   %5s   %6s\n", "condition", "slots", "false", "misses", "own≥", "other≤",
                "margin≥");
    for (const auto &[name, t] : byCondition)
        std::printf("%-16s %5d %6d %6d   %5.3f   %5.3f   %6.3f\n", qPrintable(name), t.slots, t.falseAlarms, t.misses,
                    t.ownLow, t.otherHigh, t.marginLow);
    std::printf("%-16s %5d %6d %6d   %5.3f   %5.3f   %6.3f\n", "every condition", total.slots, total.falseAlarms,
                total.misses, total.ownLow, total.otherHigh, total.marginLow);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The verify's comparison re-judged on what was heard once."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("capture or judge"));
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("where what was heard is kept"));
    const QCommandLineOption setsOption(QStringLiteral("sets"), QStringLiteral("The corpus's sets, by name."),
                                        QStringLiteral("LIST"));
    const QCommandLineOption conditionsOption(QStringLiteral("conditions"), QStringLiteral("The conditions, by name."),
                                              QStringLiteral("LIST"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Every slot, not only faults."));
    parser.addOptions({setsOption, conditionsOption, verboseOption});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || (args[0] != QLatin1String("capture") && args[0] != QLatin1String("judge")))
        parser.showHelp(2);

    SoundCorpus corpus;
    if (args[0] == QLatin1String("judge"))
        return judge(corpus, args[1], parser.isSet(verboseOption));

    QList<SoundCorpus::Kind> kinds = SoundCorpus::kinds();
    if (parser.isSet(setsOption)) {
        kinds.clear();
        for (const QString &name : parser.value(setsOption).split(QLatin1Char(','))) {
            const std::optional<SoundCorpus::Kind> kind = SoundCorpus::kindNamed(name);
            if (!kind) {
                std::fprintf(stderr, "verify-replay: no set named %s\n", qPrintable(name));
                return 2;
            }
            kinds << *kind;
        }
    }
    QList<Condition> chosen = conditions();
    if (parser.isSet(conditionsOption)) {
        const QStringList names = parser.value(conditionsOption).split(QLatin1Char(','));
        chosen.removeIf([&](const Condition &c) { return !names.contains(c.name); });
    }
    return capture(corpus, args[1], kinds, chosen);
}
