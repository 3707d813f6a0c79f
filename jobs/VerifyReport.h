#pragma once

#include "DecodedSound.h"
#include "SoundMatch.h"
#include "SoundSetReport.h"
#include "SoundSlot.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// What the verify job heard of one slot.
struct SlotHearing
{
    bool played = false; // the device was asked to play it (the slot has a file)
    SoundMatch::Result match;
    // The set's sound for the slot (null when its file cannot be played) and
    // what was heard, from EarlyMs before the device got the slot byte.
    std::shared_ptr<const DecodedSound> source;
    std::shared_ptr<const DecodedSound> heard;
    // Where the slot byte reached the device in what was heard.
    int playedAtMs = 0;
};

// The verify job's findings, slot by slot.
class VerifyReport final
{
public:
    QString folder; // the set compared against, with "/" separators
    QString input;  // the sound input listened to; empty for the default
    std::array<SlotHearing, SlotCount> slots{};
    // The check of the set the sounds were taken from, for a front end
    // that shows the set beside what was heard.
    SoundSetReport check;

    // Whether every slot played holds its own sound.
    bool allOk() const
    {
        for (const SlotHearing &slot : slots) {
            if (slot.played && slot.match.verdict != HeardVerdict::Ok)
                return false;
        }
        return true;
    }

    // The verdict in a word, for the operator.
    static QString verdictText(HeardVerdict verdict)
    {
        switch (verdict) {
        case HeardVerdict::Ok: return QStringLiteral("свой звук");
        case HeardVerdict::Wrong: return QStringLiteral("чужой звук");
        case HeardVerdict::Empty: return QStringLiteral("пусто");
        case HeardVerdict::Quiet: return QStringLiteral("слишком тихо");
        case HeardVerdict::Clipped: return QStringLiteral("перегрузка входа");
        case HeardVerdict::Unsure: return QStringLiteral("не разобрать");
        }
        return {};
    }
    // A verdict heading a list of slots: "чужой звук" reads as a sound of
    // somebody else's there.
    static QString summaryWord(HeardVerdict verdict)
    {
        return verdict == HeardVerdict::Wrong ? QStringLiteral("не свой звук") : verdictText(verdict);
    }
    // What was heard of a slot, in a few words: the verdict, and the slot
    // whose sound it was where that is another one.
    QString describe(int slot) const
    {
        const SlotHearing &h = slots[std::size_t(slot)];
        const QString word = verdictText(h.match.verdict);
        const int best = h.match.best;
        if (best >= 0 && best != slot
            && (h.match.verdict == HeardVerdict::Wrong || h.match.verdict == HeardVerdict::Unsure))
            return QStringLiteral("%1: похож на слот %2 «%3»").arg(word).arg(best).arg(slotAt(best).caption());
        return word;
    }

    // The slots that do not hold their own sound, named by what was heard
    // ("Не свой звук: 3, 4; пусто: 9"), the verdicts in their own order;
    // empty when every slot played holds its own sound.
    QString problemSummary() const
    {
        QStringList groups;
        for (HeardVerdict verdict : {HeardVerdict::Wrong, HeardVerdict::Empty, HeardVerdict::Quiet,
                                     HeardVerdict::Clipped, HeardVerdict::Unsure}) {
            QStringList numbers;
            for (const SoundSlot &slot : soundSlots()) {
                const SlotHearing &h = slots[slot.Index];
                if (h.played && h.match.verdict == verdict)
                    numbers << QString::number(slot.Index);
            }
            if (!numbers.isEmpty())
                groups << QStringLiteral("%1: %2").arg(summaryWord(verdict), numbers.join(QStringLiteral(", ")));
        }
        QString summary = groups.join(QStringLiteral("; "));
        if (!summary.isEmpty())
            summary[0] = summary[0].toUpper();
        return summary;
    }

    // The verdict's name in machine-read output.
    static QString verdictKey(HeardVerdict verdict)
    {
        switch (verdict) {
        case HeardVerdict::Ok: return QStringLiteral("ok");
        case HeardVerdict::Wrong: return QStringLiteral("wrong");
        case HeardVerdict::Empty: return QStringLiteral("empty");
        case HeardVerdict::Quiet: return QStringLiteral("quiet");
        case HeardVerdict::Clipped: return QStringLiteral("clipped");
        case HeardVerdict::Unsure: return QStringLiteral("unsure");
        }
        return {};
    }
};
