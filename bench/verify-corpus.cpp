// How far the verify can be trusted on real sounds, as the operator gets
// it: every set of the corpus (tests/fixtures/SoundCorpus: speech, alsa-utils'
// recordings, effects, the demo tones, the hard pairs) is recorded and
// verified by the built soundsetup-cli (`record --verify --yes --json`) into
// the device emulator, under each channel condition alone and all of them
// together. Each device is faulty on purpose: two pairs of slots swapped and
// one slot dropped; and afterwards one slot is verified against a copy of
// the set that holds another sound there (`verify --slots`), for a device
// holding a third sound. Every other slot must come back ok (or alike, for
// sounds nobody tells apart): anything else is a false alarm. A swapped
// slot must be wrong naming its partner, the dropped one empty, the third
// sound anything but ok: anything else is a miss. A slot whose sound lies
// above all the chip records (bench/ChipReach.h) is counted apart, as
// "beyond", whatever verify calls it.
//
// Prints per run and then per condition: sets, slots, false alarms, misses,
// the lowest own score, the highest other score and the smallest margin
// over the slots holding their own sound; the thresholds in
// sound/match/SoundMatch.h are set from them.
//
//   bench/with-null-sink build/bench/verify-corpus [--jobs N] [--sets a,b] [--conditions a,b] [--room-seed N]
//
// The emulator's room is one room unless --room-seed chooses another (its
// noise drawn from seed N, as verify-offline's N-th room).
//
// Runs go side by side (--jobs, 2 unless told), each on a null sink of its
// own; a run takes some 100 s, so the whole corpus under every condition
// takes some 50 minutes. More at once on a loaded machine starve the sound
// server, and what is heard breaks up.

#include "ChipReach.h"
#include "EmulatorCommandLine.h"
#include "CorpusRuns.h"
#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "SoundCorpus.h"
#include "SoundFile.h"
#include "SoundSlot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

using CorpusRuns::Condition;
using CorpusRuns::Counted;
using CorpusRuns::Faults;
using CorpusRuns::faultsFor;
using CorpusRuns::Tally;

struct CliResult
{
    int exitCode = -1;
    QJsonObject json;
    QString err;
};

CliResult runCli(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    CliResult result;
    if (!cli.waitForFinished(300000)) {
        cli.kill();
        cli.waitForFinished();
        result.err = QStringLiteral("soundsetup-cli did not finish");
        return result;
    }
    result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    result.err = QString::fromUtf8(cli.readAllStandardError());
    return result;
}

QJsonArray heardSlots(const QJsonObject &result, bool afterRecord)
{
    const QJsonObject verify = afterRecord ? result.value(QStringLiteral("verify")).toObject() : result;
    return verify.value(QStringLiteral("slots")).toArray();
}

// One set through one condition.
Tally runOne(const SoundCorpus::Set &set, const SoundCorpus::Set &strangerSet, const Condition &condition)
{
    Tally t;
    t.sets = 1;
    const QString where = QStringLiteral("%1, %2").arg(set.name, condition.name);
    const PrivateSink sink;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!sink.name().isEmpty()) {
        env.insert(QStringLiteral("PULSE_SINK"), sink.name());
        env.insert(QStringLiteral("PULSE_SOURCE"), sink.name() + QStringLiteral(".monitor"));
    }
    QTemporaryDir home;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));

    const Faults faults = faultsFor(set.kind);
    QStringList options;
    options += condition.options;
    for (const auto &[a, b] : faults.swaps)
        options << QStringLiteral("--swap") << QStringLiteral("%1,%2").arg(a).arg(b);
    options << QStringLiteral("--drop") << QString::number(faults.dropped);
    EmulatorProcess emulator(options);
    emulator.enableEars(env);
    if (!emulator.start() || !emulator.waitForHearing()) {
        t.notes << QStringLiteral("%1: the emulator does not hear the sound server: %2").arg(where, emulator.errorString());
        ++t.misses;
        return t;
    }
    const QString sounds = set.folder + QStringLiteral("/sounds");
    const QStringList common{QStringLiteral("--json"), QStringLiteral("--quiet"), QStringLiteral("--port"),
                             emulator.portName()};
    const CliResult recorded = runCli(QStringList{QStringLiteral("record"), QStringLiteral("--verify"),
                                                  QStringLiteral("--yes"), QStringLiteral("--sounds"), sounds}
                                          + common,
                                      env);
    // The device holds the set's sound in the stranger's slot, which the
    // copy does not hold: a third sound.
    const CliResult third = runCli(QStringList{QStringLiteral("verify"), QStringLiteral("--slots"),
                                               QString::number(faults.stranger), QStringLiteral("--sounds"),
                                               strangerSet.folder + QStringLiteral("/sounds")}
                                       + common,
                                   env);
    emulator.stop();

    std::array<std::shared_ptr<const DecodedSound>, SlotCount> played{};
    for (const SoundSlot &slot : soundSlots())
        played[slot.Index] = SoundFile::read(set.filePath(slot.Index)).sound();
    const std::array<bool, SlotCount> beyond = ChipReach::beyondTheChip(played, CorpusRuns::channelOf(condition).rate(),
                                                                        CorpusRuns::channelOf(condition).bandHighHz);
    const QJsonArray heard = heardSlots(recorded.json, true);
    if (heard.size() != SlotCount - 1) {
        t.notes << QStringLiteral("%1: no verdicts (exit code %2): %3").arg(where).arg(recorded.exitCode).arg(recorded.err);
        ++t.misses;
        return t;
    }
    for (const QJsonValue &value : heard) {
        const QJsonObject s = value.toObject();
        const int slot = s.value(QStringLiteral("slot")).toInt();
        CorpusRuns::Verdict v;
        v.verdict = s.value(QStringLiteral("verdict")).toString();
        v.best = s.value(QStringLiteral("best")).toInt(-1);
        v.alike = s.value(QStringLiteral("alike")).toInt(-1);
        v.score = s.value(QStringLiteral("score")).toDouble();
        v.own = s.value(QStringLiteral("own")).toDouble();
        v.runnerUpScore = s.value(QStringLiteral("runnerUpScore")).toDouble();
        const Counted counted = t.count(set, faults, beyond[std::size_t(slot)], slot, v);
        if (counted != Counted::Fine)
            t.notes << CorpusRuns::labelOf(counted, faults, slot)
                           + QStringLiteral("%1: slot %2 (%3) %4, best %5 at %6, own %7, next %8 at %9")
                                 .arg(where)
                                 .arg(slot)
                                 .arg(set.what[std::size_t(slot)])
                                 .arg(v.verdict)
                                 .arg(v.best)
                                 .arg(v.score, 0, 'f', 3)
                                 .arg(v.own, 0, 'f', 3)
                                 .arg(s.value(QStringLiteral("runnerUp")).toInt(-1))
                                 .arg(v.runnerUpScore, 0, 'f', 3);
    }
    const QJsonArray strange = heardSlots(third.json, false);
    if (!t.countStranger(strange.size() == 1 ? strange[0].toObject().value(QStringLiteral("verdict")).toString()
                                             : QString())) {
        t.notes << QStringLiteral("%1: miss (a third sound in slot %2): %3 (exit code %4)")
                       .arg(where)
                       .arg(faults.stranger)
                       .arg(strange.isEmpty() ? third.err
                                              : strange[0].toObject().value(QStringLiteral("verdict")).toString())
                       .arg(third.exitCode);
    }
    return t;
}

void printRow(const QString &what, const Tally &t)
{
    std::printf("%-28s %4d %5d %6d %6d %6d   %5.3f   %5.3f   %6.3f\n", qPrintable(what), t.sets, t.slots,
                t.falseAlarms, t.misses, t.beyond, t.ownLow, t.otherHigh, t.marginLow);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The verify over the sound corpus under the channel's conditions."));
    parser.addHelpOption();
    const QCommandLineOption jobs(QStringLiteral("jobs"), QStringLiteral("Runs side by side."), QStringLiteral("N"),
                                  QStringLiteral("2"));
    const QCommandLineOption setsOption(QStringLiteral("sets"), QStringLiteral("The corpus's sets, by name."),
                                        QStringLiteral("LIST"));
    const QCommandLineOption conditionsOption(QStringLiteral("conditions"), QStringLiteral("The conditions, by name."),
                                              QStringLiteral("LIST"));
    const QCommandLineOption roomSeed(QStringLiteral("room-seed"),
                                      QStringLiteral("The room of the conditions with one (1..1000000)."),
                                      QStringLiteral("N"));
    const QCommandLineOption family(QStringLiteral("family"),
                                    QStringLiteral("Instead of the conditions, N channels drawn from the family "
                                                   "(CorpusRuns::drawn), seeds 1..N."),
                                    QStringLiteral("N"));
    parser.addOptions({jobs, setsOption, conditionsOption, roomSeed, family});
    parser.process(app);

    const std::optional<QList<SoundCorpus::Kind>> kinds =
        CorpusRuns::kindsNamed(parser.value(setsOption), "verify-corpus");
    std::optional<QList<Condition>> chosen =
        CorpusRuns::conditionsNamed(parser.value(conditionsOption), "verify-corpus");
    if (!kinds || !chosen)
        return 2;
    if (parser.isSet(family)) {
        chosen = QList<Condition>{};
        for (int draw = 1; draw <= parser.value(family).toInt(); ++draw)
            *chosen << CorpusRuns::drawn(unsigned(draw));
    }
    if (parser.isSet(roomSeed)) {
        // The emulator's own command line says whether it takes the seed.
        const QStringList seedOption{QStringLiteral("--room-seed"), parser.value(roomSeed)};
        const EmulatorCommandLine check(QStringList{QStringLiteral("device-emulator"), QStringLiteral("--room")} + seedOption);
        if (check.action() != EmulatorCommandLine::Action::Run) {
            std::fprintf(stderr, "verify-corpus: %s\n", qPrintable(check.text()));
            return 2;
        }
        for (Condition &condition : *chosen) {
            if (condition.options.contains(QStringLiteral("--room")))
                condition.options += seedOption;
        }
    }

    SoundCorpus corpus;
    struct Run
    {
        const SoundCorpus::Set *set;
        const SoundCorpus::Set *stranger;
        Condition condition;
    };
    QList<Run> runs;
    for (const Condition &condition : *chosen) {
        for (const SoundCorpus::Kind kind : *kinds) {
            const SoundCorpus::Set *set = corpus.set(kind);
            const SoundCorpus::Set *stranger = set ? corpus.withStranger(kind, faultsFor(kind).stranger) : nullptr;
            if (!set || !stranger) {
                std::fprintf(stderr, "verify-corpus: %s\n", qPrintable(corpus.error()));
                return 1;
            }
            runs << Run{set, stranger, condition};
        }
    }

    std::printf("%-28s %4s %5s %6s %6s %6s   %5s   %5s   %6s\n", "run", "sets", "slots", "false", "misses",
                "beyond", "own≥", "other≤", "margin≥");
    std::mutex lock;
    std::map<QString, Tally> byCondition;
    std::map<CorpusRuns::Half, Tally> byHalf;
    Tally total;
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < runs.size(); i = next++) {
            const Run &run = runs[i];
            const Tally t = runOne(*run.set, *run.stranger, run.condition);
            const std::lock_guard<std::mutex> guard(lock);
            printRow(QStringLiteral("%1, %2").arg(run.set->name, run.condition.name), t);
            for (const QString &note : t.notes)
                std::printf("    %s\n", qPrintable(note));
            byCondition[run.condition.name].add(t);
            byHalf[CorpusRuns::halfOf(run.set->name)].add(t);
            total.add(t);
        }
    };
    std::vector<std::thread> workers;
    const int count = std::clamp(parser.value(jobs).toInt(), 1, 8);
    for (int i = 0; i < count; ++i)
        workers.emplace_back(work);
    for (std::thread &worker : workers)
        worker.join();

    std::printf("\n%-28s %4s %5s %6s %6s %6s   %5s   %5s   %6s\n", "condition", "sets", "slots", "false", "misses",
                "beyond", "own≥", "other≤", "margin≥");
    for (const Condition &condition : *chosen) {
        Tally t = byCondition[condition.name];
        t.notes.clear();
        printRow(condition.name, t);
    }
    total.notes.clear();
    printRow(QStringLiteral("every condition"), total);
    for (auto &[half, t] : byHalf) {
        t.notes.clear();
        printRow(half == CorpusRuns::Half::Tuning ? QStringLiteral("tuning half") : QStringLiteral("held-out half"), t);
    }
    return total.falseAlarms == 0 && total.misses == 0 ? 0 : 1;
}
