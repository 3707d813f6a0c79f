#pragma once

#include "DecodedSound.h"
#include "FitHistory.h"
#include "SlotSelection.h"
#include "SoundFile.h"
#include "SoundSlot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

// What the check says of one slot's file, in a word each; the set view
// shows them in a column, the findings say them in full.
enum class SlotVerdict {
    Missing,     // no file of that name, or a link to nothing
    Unplayable,  // unreadable, not a regular file, too large, empty, or a WAV the decoder does not take
    NotWav,      // another format (FLAC, MP3, Ogg ...) or no sound file at all
    Truncated,   // its data ends before its header says
    TooLong,     // its audible end falls after the slot's recording ends
    HeadCut,     // the extra delay cuts off the start of its audible part
    LeftEmpty,   // the extra delay skips all of its audible part
    SilentStart, // silence before the sound, after the extra delay: the recording starts with it
    TooQuiet,    // peak below QuietPeakDb
    Clipped,     // runs of samples at full scale
    AtFullScale, // peaks within a tenth of a decibel of full scale (not clipped): the input will clip it
    SourceClipped, // fitted from a source that was clipped: the distortion stays
    Silent,      // nothing above the audible threshold at all
    TooLow,      // its power lies almost all below what a small speaker plays
    OtherCase,   // found under a name that differs only in letter case
    NamedOtherFormat, // its content is another format than its extension says (FLAC under .wav)
    SeveralFiles, // more than one file stands under the slot's name
    Alike,       // sounds so like another slot's that the device's check cannot tell them apart
};

// One thing the check found. Each has its own line for the operator, naming
// the slot's caption and its file.
struct Finding
{
    enum class Severity {
        Information, // worth knowing; the recording is as good as the file
        Warning,     // the slot will not hold what the set means it to
        Error,       // the file cannot be played: the slot gets the alert tone
    };

    int slot = -1; // -1: the set as a whole
    Severity severity = Severity::Warning;
    QString text;
    // What it says of the slot's file in a word; none for the set as a whole.
    std::optional<SlotVerdict> verdict = std::nullopt;
};

// The verdict a file's problem stands for; none for a file that plays. A
// WAV cut off before its first sample is one the decoder does not take
// (the check tells it truncated as well).
inline std::optional<SlotVerdict> verdictOf(SoundFile::Problem problem)
{
    switch (problem) {
    case SoundFile::Problem::None:
        return std::nullopt;
    case SoundFile::Problem::Missing:
    case SoundFile::Problem::BrokenLink:
        return SlotVerdict::Missing;
    case SoundFile::Problem::NotWav:
        return SlotVerdict::NotWav;
    case SoundFile::Problem::OtherFormat:
    case SoundFile::Problem::NotRegular:
    case SoundFile::Problem::TooLarge:
    case SoundFile::Problem::TooLongToRead:
    case SoundFile::Problem::BadHeader:
    case SoundFile::Problem::Unreadable:
    case SoundFile::Problem::Empty:
    case SoundFile::Problem::UnsupportedWav:
    case SoundFile::Problem::BrokenOff:
    case SoundFile::Problem::Stopped:
    case SoundFile::Problem::NotNumbers:
        return SlotVerdict::Unplayable;
    }
    return SlotVerdict::Unplayable;
}

// Whether fitting the slot's sound (soundsetup-cli fit, the set view's
// "Подогнать") mends what the verdict says: it trims, shortens, pads the
// start for the extra delay and sets the level. A clipped source is taken
// under the ceiling, though its distortion stays.
inline bool fitCures(SlotVerdict verdict)
{
    switch (verdict) {
    case SlotVerdict::TooLong:
    case SlotVerdict::HeadCut:
    case SlotVerdict::LeftEmpty:
    case SlotVerdict::SilentStart:
    case SlotVerdict::TooQuiet:
    case SlotVerdict::Clipped:
    case SlotVerdict::AtFullScale:
        return true;
    default:
        return false;
    }
}

// What the check made of one slot's file.
struct SlotReport
{
    QString path;          // the file used, or the one looked for
    bool caseDiffers = false;
    SoundFile::Problem problem = SoundFile::Problem::Missing;
    std::shared_ptr<const DecodedSound> sound; // null unless playable
    int durationMs = 0;
    int declaredMs = 0;    // a truncated WAV's promised length, else 0

    // Levels of a playable sound; the audible part runs from the first to
    // the last sample above the audible threshold (-1 when there is none).
    double peakDb = -200;
    int audibleFromMs = -1;
    int audibleToMs = -1;
    int clippedRuns = 0;

    // In the order of the enum; empty for a file that is fine.
    QList<SlotVerdict> verdicts;
    // What the fit that wrote the file did, while the file is still its own.
    std::optional<FitHistory::Did> fit;
};

// The check of a whole set: per slot what was found, and the findings in
// slot order. The decoded sounds are what record-all plays.
class SoundSetReport final
{
public:
    QString folder; // with "/" separators
    // The slots whose files were looked at; the others' reports are empty.
    SlotSelection checked = SlotSelection::all();
    std::array<SlotReport, SlotCount> slots{};
    QList<Finding> findings;
    // Why the set cannot be recorded at all (its folder is not there, or
    // holds none of its files): no answer of the operator's goes past it.
    // Empty when it can; it is among the findings too.
    QString refusal;
    // The check was stopped before its end: what it found is not all there
    // is, and no recording or fit goes on from it.
    bool stopped = false;

    bool isClean() const { return findings.isEmpty(); }
    // The checked slots the set has no file for: none under the slot's
    // name, or a link to nothing. Such a slot has nothing to be recorded
    // from, nor to compare what the device plays with.
    SlotSelection withoutFile() const
    {
        QList<int> none;
        if (!refusal.isEmpty())
            return SlotSelection::of(none);
        for (const int slot : checked.slots()) {
            const SoundFile::Problem problem = slots[std::size_t(slot)].problem;
            if (problem == SoundFile::Problem::Missing || problem == SoundFile::Problem::BrokenLink)
                none << slot;
        }
        return SlotSelection::of(none);
    }
    // The same, less what the check says of the slots given.
    void leaveOut(const SlotSelection &left)
    {
        checked = checked.without(left);
        findings.removeIf([&left](const Finding &f) { return left.contains(f.slot); });
    }
    // Whether a recording should wait for the operator's answer: a file that
    // will not be recorded as the set means it, or something about the set
    // as a whole (a slow sound output). A name in other letter case or a
    // head the extra delay cuts off as asked is only worth knowing: it shows
    // in the set view, and with the rest when the answer is asked anyway.
    bool needsAnswer() const
    {
        for (const Finding &f : findings) {
            if (f.severity != Finding::Severity::Information || f.slot < 0)
                return true;
        }
        return false;
    }
    QStringList lines() const
    {
        QStringList out;
        for (const Finding &f : findings)
            out << f.text;
        return out;
    }
};
