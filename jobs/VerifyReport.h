#pragma once

#include "DecodedSound.h"
#include "SlotSelection.h"
#include "SoundMatch.h"
#include "SoundSetReport.h"
#include "SoundSlot.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

// What the verify job heard of one slot.
struct SlotHearing
{
    bool played = false; // the device was asked to play it (the slot has a file)
    bool noFile = false; // the set has no file for it: not played, nothing to compare with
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
    QString source; // the sound server's name of the source actually heard
    std::array<SlotHearing, SlotCount> slots{};
    // The check of the set the sounds were taken from, for a front end
    // that shows the set beside what was heard.
    SoundSetReport check;

    // Whether a slot so heard holds what it should: its own sound, or one
    // the check said before cannot be told from it.
    static bool passes(HeardVerdict verdict) { return verdict == HeardVerdict::Ok || verdict == HeardVerdict::Alike; }

    // Whether every slot played holds its own sound.
    bool allOk() const
    {
        for (const SlotHearing &slot : slots) {
            if (slot.played && !passes(slot.match.verdict))
                return false;
        }
        return true;
    }

    // The slots the set has no file for, which were not heard: a verdict of
    // their own, never the device's fault nor one to record again.
    SlotSelection withoutFile() const
    {
        QList<int> none;
        for (const SoundSlot &slot : soundSlots()) {
            if (slots[slot.Index].noFile)
                none << slot.Index;
        }
        return SlotSelection::of(none);
    }
    static QString noFileText() { return QStringLiteral("в наборе нет файла — не с чем сравнить"); }
    // "в наборе нет файла — не с чем сравнить: 5"; empty when the set has
    // every slot's file.
    QString withoutFileSummary() const
    {
        const SlotSelection none = withoutFile();
        return none.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(noFileText(), none.text());
    }

    // The slots a new recording may mend: those holding another slot's
    // sound or nothing. A quiet or overdriven input is not the recording's
    // fault, and recording again does not cure it.
    SlotSelection worthRecordingAgain() const
    {
        QList<int> again;
        for (const SoundSlot &slot : soundSlots()) {
            const SlotHearing &h = slots[slot.Index];
            if (h.played && (h.match.verdict == HeardVerdict::Wrong || h.match.verdict == HeardVerdict::Empty))
                again << slot.Index;
        }
        return SlotSelection::of(again);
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
        case HeardVerdict::Alike: return QStringLiteral("свой или похожий");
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
        if (h.noFile)
            return noFileText();
        const QString word = verdictText(h.match.verdict);
        const int best = h.match.best;
        if (h.match.verdict == HeardVerdict::Alike && h.match.alike >= 0)
            return QStringLiteral("свой или слота %1 «%2»: звучат почти одинаково")
                .arg(h.match.alike)
                .arg(slotAt(h.match.alike).caption());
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

    // Every slot heard this much quieter than the set, or more, is far too
    // quiet: the chip and its speaker take some 6 dB off, a quiet room's
    // microphone another few; 18 dB is a volume turned well down.
    static constexpr double FarQuieterDb = 18;

    // How much louder (below zero: quieter) the device played the slots
    // than the set holds them, the median over the slots where something
    // was heard; nothing when nothing was.
    std::optional<double> levelChangeDb() const
    {
        std::vector<double> changes;
        for (const SlotHearing &h : slots) {
            if (heardAnything(h))
                changes.push_back(h.match.peakDb - h.match.soundPeakDb);
        }
        if (changes.empty())
            return std::nullopt;
        std::sort(changes.begin(), changes.end());
        const std::size_t middle = changes.size() / 2;
        return changes.size() % 2 ? changes[middle] : (changes[middle - 1] + changes[middle]) / 2;
    }

    // What to change when every slot came back far quieter than the set, or
    // clipped the input, in one line; empty otherwise. A quiet recording
    // (the output's volume while recording) and a deaf input (its gain while
    // verifying) sound the same from here, so both are named.
    QString levelAdvice() const
    {
        int heard = 0;
        int clipped = 0;
        QStringList clippedSlots;
        bool allFarQuieter = true;
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            const SlotHearing &h = slots[slot];
            if (!heardAnything(h))
                continue;
            ++heard;
            if (h.match.verdict == HeardVerdict::Clipped || h.match.inputClipped) {
                ++clipped;
                clippedSlots << QString::number(slot);
            }
            allFarQuieter = allFarQuieter && h.match.peakDb - h.match.soundPeakDb <= -FarQuieterDb;
        }
        // The chip plays no louder than its full scale, however loud it was
        // recorded: an overloaded input is the input's gain or the device's
        // volume, and recording again does not cure it.
        if (heard > 0 && clipped == heard)
            return QStringLiteral("Звуки с устройства перегружают вход: убавьте усиление входа или громкость "
                                  "устройства и проверьте заново");
        // Some slots only: each still told (or not) as it should be, but
        // the input's level is what to change.
        if (clipped == 1)
            return QStringLiteral("Звук слота %1 перегружает вход: убавьте усиление входа или громкость устройства "
                                  "и проверьте заново")
                .arg(clippedSlots.front());
        if (clipped > 1)
            return QStringLiteral("Звуки слотов %1 перегружают вход: убавьте усиление входа или громкость устройства "
                                  "и проверьте заново")
                .arg(clippedSlots.join(QStringLiteral(", ")));
        if (heard > 0 && allFarQuieter)
            return QStringLiteral("Звуки с устройства слышны на %1 дБ тише набора: если устройство записало их тихо — "
                                  "прибавьте громкость выхода и запишите заново; если их тихо слышит вход — "
                                  "прибавьте его усиление и проверьте заново")
                .arg(std::lround(-*levelChangeDb()));
        return {};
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
        case HeardVerdict::Alike: return QStringLiteral("alike");
        }
        return {};
    }

private:
    // Something of a sound was heard where the device played the slot.
    static bool heardAnything(const SlotHearing &h)
    {
        return h.played && h.match.verdict != HeardVerdict::Empty && h.match.peakDb > SoundMatch::NothingDb
               && h.match.soundPeakDb > SoundMatch::NothingDb;
    }
};
