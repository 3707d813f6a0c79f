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

#include "ChipReach.h"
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
using CorpusRuns::Counted;
using CorpusRuns::Faults;
using CorpusRuns::faultsFor;
using CorpusRuns::Tally;

// Writes the rate and the sample count through QDataStream, then the samples as raw floats. The
// stream fixes the byte order of the two header numbers, but the samples stay in the machine's
// own, so a capture is to be judged on a machine of the same byte order. load() reads the same
// layout; change both together, and captures made before the change become unreadable.
bool save(const QString &path, const DecodedSound &sound)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // The casts fix both header fields at 32 bits, the widths load() reads back; with another
    // width here the samples would start at the wrong offset.
    out << qint32(sound.rate) << quint32(sound.samples.size());
    out.writeRawData(reinterpret_cast<const char *>(sound.samples.data()), int(sound.samples.size() * sizeof(float)));
    return out.status() == QDataStream::Ok;
}

// Empty when the file is missing, cannot be opened or ends before its samples do; judge() passes
// over such a slot.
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
    // Sized before the read, because readRawData fills the vector's own storage.
    sound.samples.resize(count);
    // readRawData returns the bytes it really got, so a file cut short fails here: a count of
    // 44100 needs 176400 bytes after the header.
    if (in.readRawData(reinterpret_cast<char *>(sound.samples.data()), int(count * sizeof(float)))
        != int(count * sizeof(float)))
        return std::nullopt;
    return sound;
}

// The one place that ties a capture to its set and condition: capture() writes where this points
// and judge() looks there again, so a set or condition renamed in between is no longer found.
// Spaces become underscores in the condition only: set "x" under "a b" gives DIR/x_a_b.
QString runFolder(const QString &dir, const QString &set, const QString &condition)
{
    // replace() changes the string in place, hence the copy of the const parameter.
    return dir + QLatin1Char('/') + set + QLatin1Char('_') + QString(condition).replace(QLatin1Char(' '), QLatin1Char('_'));
}

// Records and verifies each chosen set under each chosen condition, one run after another. A set
// the corpus cannot supply ends everything with 1; a device run that fails is reported and the
// next one goes on, so 0 does not mean that every run was captured.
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
            // Declared ahead of the rig, so it is destroyed after it and the sink outlasts the
            // sound going through it.
            const PrivateSink sink;
            if (!sink.name().isEmpty()) {
                // The jobs play and listen inside this process, so the sink is chosen through its
                // own environment, where verify-corpus hands one to a child process. It has to be
                // set before the rig starts any sound.
                qputenv("PULSE_SINK", sink.name().toUtf8());
                qputenv("PULSE_SOURCE", (sink.name() + QStringLiteral(".monitor")).toUtf8());
            }
            const Faults faults = faultsFor(kind);
            QStringList options;
            options += condition.options;
            // A pair (3, 7) becomes "--swap 3,7". The faults are not stored with the capture:
            // judge() asks faultsFor() again, so its answer for a set must stay the same between
            // the two modes.
            for (const auto &[a, b] : faults.swaps)
                options << QStringLiteral("--swap") << QStringLiteral("%1,%2").arg(a).arg(b);
            options << QStringLiteral("--drop") << QString::number(faults.dropped);
            DeviceRig rig(set->folder + QStringLiteral("/sounds"), options);
            std::optional<VerifyReport> report;
            // Verifying makes sense only once everything is recorded; if the start or the
            // recording fails, the report stays empty and the run is given up below.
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
                // Only a slot that was both played and heard gets written. The number is padded to
                // two digits, as judge() expects: slot 7 is slot_07.heard.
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

// The set's sounds as SoundSetCheck read them, indexed by slot, for SoundMatch to compare with.
SoundMatch::Sounds soundsOf(const SoundCorpus::Set &set)
{
    const SoundSetReport report = SoundSetCheck(SoundSet(set.folder + QStringLiteral("/sounds"))).run({});
    SoundMatch::Sounds sounds;
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = report.slots[slot.Index].sound;
    return sounds;
}

// Tries every condition with every kind of set and judges those that have a folder in DIR, so what
// was captured decides what is counted. Each recording is scored by the comparison built into this
// program.
int judge(SoundCorpus &corpus, const QString &dir, bool verbose)
{
    std::map<QString, Tally> byCondition;
    Tally total;
    for (const Condition &condition : conditions()) {
        for (const SoundCorpus::Kind kind : SoundCorpus::kinds()) {
            const QString name = SoundCorpus::nameOf(kind);
            const QString folder = runFolder(dir, name, condition.name);
            // Checked before the corpus is asked for anything, so sets that were not captured are
            // not requested.
            if (!QDir(folder).exists())
                continue;
            const SoundCorpus::Set *set = corpus.set(kind);
            const Faults faults = faultsFor(kind);
            const SoundCorpus::Set *strangerSet = set ? corpus.withStranger(kind, faults.stranger) : nullptr;
            if (!set || !strangerSet) {
                std::fprintf(stderr, "verify-replay: %s\n", qPrintable(corpus.error()));
                return 1;
            }
            const SoundMatch::Sounds sounds = soundsOf(*set);
            const SoundMatch match(sounds);
            // Built from the copy with another sound in the stranger's slot. The recording of that
            // slot is then a sound the copy does not hold, which gives the third-sound case
            // without another capture.
            const SoundMatch strangerMatch(soundsOf(*strangerSet));
            const std::array<bool, SlotCount> beyond =
                ChipReach::beyondTheChip(sounds, CorpusRuns::channelOf(condition).rate());
            const SoundMatch::Starts starts = VerifyJob::soundStarts(0);
            Tally t;
            for (const SoundSlot &slot : soundSlots()) {
                const std::optional<DecodedSound> heard =
                    load(QStringLiteral("%1/slot_%2.heard").arg(folder).arg(slot.Index, 2, 10, QLatin1Char('0')));
                // A slot without a recording enters no count, neither as a false alarm nor as a
                // miss.
                if (!heard)
                    continue;
                const SoundMatch::Result r = match.judge(slot.Index, *heard, starts);
                const QString verdict = VerifyReport::verdictKey(r.verdict);
                // The verdict goes in as its key text because count() also serves verify-corpus,
                // which reads it from JSON. The braces fill the fields by position: the three
                // scores are the best one, the slot's own and the runner-up's, and exchanging them
                // would still compile.
                const Counted counted = t.count(*set, faults, beyond[slot.Index], slot.Index,
                                                {verdict, r.best, r.alike, r.score, r.ownScore, r.runnerUpScore});
                if (counted != Counted::Fine || verbose)
                    std::printf("    %s%s, %s: slot %d (%s) %s, best %d at %.3f, own %.3f, next %d at %.3f, peak %.1f "
                                "floor %.1f\n",
                                qPrintable(CorpusRuns::labelOf(counted, faults, slot.Index)), qPrintable(name),
                                qPrintable(condition.name), slot.Index, qPrintable(set->what[slot.Index]),
                                qPrintable(verdict), r.best, r.score, r.ownScore, r.runnerUp, r.runnerUpScore, r.peakDb,
                                r.floorDb);
                // The same recording is judged a second time, now against the copy; its verdict
                // against the real set has been counted above.
                if (slot.Index == faults.stranger) {
                    const SoundMatch::Result s = strangerMatch.judge(slot.Index, *heard, starts);
                    if (!t.countStranger(VerifyReport::verdictKey(s.verdict)))
                        std::printf("    miss (a third sound) %s, %s: slot %d %s at %.3f\n", qPrintable(name),
                                    qPrintable(condition.name), slot.Index,
                                    qPrintable(VerifyReport::verdictKey(s.verdict)), s.score);
                }
            }
            byCondition[condition.name].add(t);
            total.add(t);
        }
    }
    const auto printRow = [](const QString &what, const Tally &t) {
        std::printf("%-16s %5d %6d %6d %6d   %5.3f   %5.3f   %6.3f\n", qPrintable(what), t.slots, t.falseAlarms,
                    t.misses, t.beyond, t.ownLow, t.otherHigh, t.marginLow);
    };
    std::printf("%-16s %5s %6s %6s %6s   %5s   %5s   %6s\n", "condition", "slots", "false", "misses", "beyond", "own≥",
                "other≤", "margin≥");
    // Rows come in the order of the names, and a condition with nothing captured has none, since
    // entries arise only when a run is added.
    for (const auto &[name, t] : byCondition)
        printRow(name, t);
    printRow(QStringLiteral("every condition"), total);
    // Zero whatever was counted; unlike verify-corpus, the result is in the table and not in the
    // exit code.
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
    // The size is tested first, so args[0] is read only when it exists. showHelp() ends the
    // process with code 2, so below this both arguments are there and the mode is one of the two.
    if (args.size() != 2 || (args[0] != QLatin1String("capture") && args[0] != QLatin1String("judge")))
        parser.showHelp(2);

    SoundCorpus corpus;
    // Judging leaves before --sets and --conditions are looked at, so they narrow a capture only;
    // --verbose, in turn, matters only here.
    if (args[0] == QLatin1String("judge"))
        return judge(corpus, args[1], parser.isSet(verboseOption));

    const std::optional<QList<SoundCorpus::Kind>> kinds =
        CorpusRuns::kindsNamed(parser.value(setsOption), "verify-replay");
    const std::optional<QList<Condition>> chosen =
        CorpusRuns::conditionsNamed(parser.value(conditionsOption), "verify-replay");
    if (!kinds || !chosen)
        return 2;
    return capture(corpus, args[1], *kinds, *chosen);
}
