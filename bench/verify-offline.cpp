// The comparison alone, fast: every set of the corpus goes through the
// emulator's own channel (its voice chip and speaker, room and microphone,
// in this process, with no sound server) and each slot's sound as heard is
// judged by SoundMatch as verify judges it. The devices have the faults
// verify-corpus gives them. For trying a change to the comparison in
// seconds; the figures that count come from verify-corpus, which takes the
// real player, sound server and soundsetup-cli.
//
//   build/bench/verify-offline [--sets a,b] [--conditions a,b] [--all-slots]
//                              [--seeds N] [--write-set DIR] [--recordings DIR]
//
// Prints per set and condition the slots not judged as they should be
// (with --all-slots every slot) and then a table as verify-corpus does; a
// sound above all the chip records is counted apart (bench/ChipReach.h).
// --seeds N runs each set N times, each with another room noise and chip
// hiss, as N devices in N rooms would (room N is the emulator's
// --room-seed N).
// What a device records differs from the file (it keeps the whole window,
// and its chip hisses over all of it): --write-set copies a set's files to
// DIR for recording them into a device-emulator with --dump DIR/SET, and
// --recordings DIR then plays those recordings instead of the files.

#include "ChipReach.h"
#include "CorpusRuns.h"
#include "Microphone.h"
#include "Resampler.h"
#include "Room.h"
#include "SoundCorpus.h"
#include "SoundDecoder.h"
#include "SoundMatch.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSlot.h"
#include "VerifyJob.h"
#include "VerifyReport.h"
#include "Voice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace {

constexpr int Rate = 44100;
// Where the emulator's sound lies in what verify hears of a slot, after the
// slot byte, as measured on its captures (verify-replay): a sound it plays
// as it comes starts with the byte, while a stream that never stops (a room,
// a microphone) keeps some 60 ms in hand and lags by some 55.
constexpr int StartsLateMs = 0;
constexpr int SteadyStartsLateMs = 55;
// Between two slots' sounds, as verify paces them.
constexpr int BetweenMs = 700;

using CorpusRuns::Condition;
using CorpusRuns::Counted;
using CorpusRuns::Faults;
using CorpusRuns::faultsFor;
using CorpusRuns::Tally;

std::shared_ptr<const DecodedSound> decode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const std::optional<SoundDecoder::Decoded> decoded = SoundDecoder::decode(file.readAll());
    return decoded ? decoded->sound : nullptr;
}

// What the emulator records of a slot: the sound at its rate in 16 bits,
// cut at the slot's window.
std::vector<std::int16_t> recorded(const DecodedSound &sound, const SoundSlot &slot)
{
    std::vector<float> at = sound.samples;
    if (sound.rate != Rate) {
        const double lower = std::min(sound.rate, Rate);
        at = Resampler(sound.rate, Rate, lower * 0.45, lower * 0.5).process(at);
    }
    at.resize(std::min(at.size(), std::size_t(Rate / 1000 * slot.RecordWindowMs)));
    std::vector<std::int16_t> out(at.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        out[i] = std::int16_t(std::clamp(std::lround(at[i] * 32767.0), -32768L, 32767L));
    return out;
}

Tally runOne(const SoundCorpus::Set &set, const Condition &condition, unsigned seed, bool everySlot,
             const QString &writeTo, const QString &recordings)
{
    if (!writeTo.isEmpty()) {
        QDir().mkpath(writeTo);
        for (const SoundSlot &slot : soundSlots()) {
            QFile::remove(writeTo + QLatin1Char('/') + QFileInfo(set.filePath(slot.Index)).fileName());
            QFile::copy(set.filePath(slot.Index), writeTo + QLatin1Char('/') + QFileInfo(set.filePath(slot.Index)).fileName());
        }
    }
    Tally t;
    SoundMatch::Sounds sounds{};
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = decode(set.filePath(slot.Index));
    const SoundMatch match(sounds);
    const Faults faults = faultsFor(set.kind);

    const Channel channel = CorpusRuns::channelOf(condition);
    const Voice voice(Rate, channel);
    std::array<bool, SlotCount> beyond = ChipReach::beyondTheChip(sounds, channel.rate(), channel.bandHighHz);
    // What the check finds beyond a small speaker counts apart as well.
    const SoundSetReport checked = SoundSetCheck(SoundSet(set.folder + QStringLiteral("/sounds"))).run({});
    for (const SoundSlot &slot : soundSlots())
        beyond[slot.Index] = beyond[slot.Index] || checked.slots[slot.Index].verdicts.contains(SlotVerdict::TooLow);
    std::optional<Room> room;
    if (channel.room)
        room.emplace(Rate, channel.roomNoiseDb, seed == 1 ? channel.roomSeed : seed);
    std::optional<Microphone> microphone;
    if (channel.agc)
        microphone.emplace(Rate);
    // The room and the microphone run on between sounds.
    const auto flow = [&](std::vector<float> block) {
        if (room)
            room->process(block);
        if (microphone)
            microphone->process(block);
        return block;
    };
    flow(std::vector<float>(std::size_t(Rate), 0.0f));
    const SoundMatch::Starts starts = VerifyJob::soundStarts(0);
    for (const SoundSlot &slot : soundSlots()) {
        if (!sounds[slot.Index])
            continue;
        const int partner = CorpusRuns::partnerOf(faults, slot.Index);
        const int holds = partner >= 0 ? partner : slot.Index;
        std::vector<float> played;
        if (slot.Index != faults.dropped) {
            std::vector<std::int16_t> chip;
            const std::shared_ptr<const DecodedSound> dumped =
                recordings.isEmpty() ? nullptr : decode(QStringLiteral("%1/%2/slot_%3.wav").arg(recordings, set.name).arg(holds, 2, 10, QLatin1Char('0')));
            chip = recorded(dumped ? *dumped : *sounds[std::size_t(holds)], slotAt(holds));
            chip.resize(std::min(chip.size(), std::size_t(Rate / 1000 * slot.RecordWindowMs)));
            played = voice.degrade(chip, unsigned(slot.Index) + 100 * (seed - 1));
        }
        const int late = channel.isSteady() ? SteadyStartsLateMs : StartsLateMs;
        const std::size_t lead = std::size_t(Rate / 1000 * (VerifyJob::EarlyMs + late));
        const std::size_t length =
            std::size_t(Rate / 1000 * (VerifyJob::EarlyMs + slot.RecordWindowMs + VerifyJob::LateMs));
        std::vector<float> block(std::size_t(Rate / 1000 * BetweenMs), 0.0f);
        flow(block);
        block.assign(length, 0.0f);
        for (std::size_t i = 0; i < played.size() && lead + i < length; ++i)
            block[lead + i] = played[i];
        DecodedSound heard;
        heard.rate = Rate;
        heard.samples = flow(block);
        const SoundMatch::Result r = match.judge(slot.Index, heard, starts);
        const QString verdict = VerifyReport::verdictKey(r.verdict);
        const Counted counted = t.count(set, faults, beyond[slot.Index], slot.Index,
                                        {verdict, r.best, r.alike, r.score, r.ownScore, r.runnerUpScore});
        if (counted != Counted::Fine || everySlot)
            std::printf("    %s%s, %s%s: slot %d (%s) %s, best %d at %.3f, own %.3f, next %d at %.3f, contrast %.3f, "
                        "peak %.1f floor %.1f\n",
                        qPrintable(CorpusRuns::labelOf(counted, faults, slot.Index)), qPrintable(set.name),
                        qPrintable(condition.name), seed > 1 ? qPrintable(QStringLiteral(" #%1").arg(seed)) : "",
                        slot.Index, qPrintable(set.what[slot.Index]), qPrintable(verdict),
                        r.best, r.score, r.ownScore, r.runnerUp, r.runnerUpScore, r.contrast, r.peakDb, r.floorDb);
    }
    return t;
}

void printRow(const QString &what, const Tally &t)
{
    std::printf("%-28s %5d %6d %6d %6d   %5.3f   %5.3f   %6.3f\n", qPrintable(what), t.slots, t.falseAlarms,
                t.misses, t.beyond, t.ownLow, t.otherHigh, t.marginLow);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The comparison over the corpus through the emulator's channel, offline."));
    parser.addHelpOption();
    const QCommandLineOption setsOption(QStringLiteral("sets"), QStringLiteral("The corpus's sets, by name."),
                                        QStringLiteral("LIST"));
    const QCommandLineOption conditionsOption(QStringLiteral("conditions"), QStringLiteral("The conditions, by name."),
                                              QStringLiteral("LIST"));
    const QCommandLineOption allSlots(QStringLiteral("all-slots"), QStringLiteral("Print every slot."));
    const QCommandLineOption writeSet(QStringLiteral("write-set"), QStringLiteral("Copy the (one) set's files to DIR."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption recordings(QStringLiteral("recordings"),
                                        QStringLiteral("The device's recordings (the emulator's --dump, DIR/SET/) instead of the files."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption seeds(QStringLiteral("seeds"), QStringLiteral("Run each set N times, each in another room."),
                                   QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption family(QStringLiteral("family"),
                                    QStringLiteral("Instead of the conditions, N channels drawn from the family "
                                                   "(CorpusRuns::drawn), seeds 1..N."),
                                    QStringLiteral("N"));
    parser.addOptions({setsOption, conditionsOption, allSlots, seeds, family, writeSet, recordings});
    parser.process(app);

    const std::optional<QList<SoundCorpus::Kind>> kinds =
        CorpusRuns::kindsNamed(parser.value(setsOption), "verify-offline");
    std::optional<QList<Condition>> chosen =
        CorpusRuns::conditionsNamed(parser.value(conditionsOption), "verify-offline");
    if (parser.isSet(family)) {
        chosen = QList<Condition>{};
        for (int draw = 1; draw <= parser.value(family).toInt(); ++draw)
            *chosen << CorpusRuns::drawn(unsigned(draw));
    }
    bool seedsOk = false;
    const int seedCount = parser.value(seeds).toInt(&seedsOk);
    if (!kinds || !chosen || !seedsOk || seedCount < 1) {
        if (!seedsOk || seedCount < 1)
            std::fprintf(stderr, "verify-offline: --seeds takes a count of 1 or more\n");
        return 2;
    }
    SoundCorpus corpus;
    std::map<QString, Tally> byCondition;
    std::map<CorpusRuns::Half, Tally> byHalf;
    Tally total;
    for (const Condition &condition : *chosen) {
        for (const SoundCorpus::Kind kind : *kinds) {
            const SoundCorpus::Set *set = corpus.set(kind);
            if (!set) {
                std::fprintf(stderr, "verify-offline: %s\n", qPrintable(corpus.error()));
                return 1;
            }
            for (int seed = 1; seed <= seedCount; ++seed) {
                const Tally t = runOne(*set, condition, unsigned(seed), parser.isSet(allSlots), parser.value(writeSet),
                                       parser.value(recordings));
                printRow(seed > 1 ? QStringLiteral("%1, %2 #%3").arg(set->name, condition.name).arg(seed)
                                  : QStringLiteral("%1, %2").arg(set->name, condition.name),
                         t);
                byCondition[condition.name].add(t);
                byHalf[CorpusRuns::halfOf(set->name)].add(t);
                total.add(t);
            }
        }
    }
    std::printf("\n%-28s %5s %6s %6s %6s   %5s   %5s   %6s\n", "condition", "slots", "false", "misses", "beyond",
                "own≥", "other≤", "margin≥");
    for (const Condition &condition : *chosen)
        printRow(condition.name, byCondition[condition.name]);
    printRow(QStringLiteral("every condition"), total);
    printRow(QStringLiteral("tuning half"), byHalf[CorpusRuns::Half::Tuning]);
    printRow(QStringLiteral("held-out half"), byHalf[CorpusRuns::Half::HeldOut]);
    return 0;
}
