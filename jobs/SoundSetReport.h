#pragma once

#include "DecodedSound.h"
#include "SoundFile.h"
#include "SoundSlot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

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
};

// What the check made of one slot's file.
struct SlotReport
{
    QString path;          // the file used, or the one looked for
    bool caseDiffers = false;
    SoundFile::Problem problem = SoundFile::Problem::Missing;
    std::shared_ptr<const DecodedSound> sound; // null unless playable
    int durationMs = 0;
    int declaredMs = 0;    // a truncated WAV's promised length, else 0
};

// The check of a whole set: per slot what was found, and the findings in
// slot order. The decoded sounds are what record-all plays.
class SoundSetReport final
{
public:
    QString folder; // with "/" separators
    std::array<SlotReport, SlotCount> slots{};
    QList<Finding> findings;

    bool isClean() const { return findings.isEmpty(); }
    QStringList lines() const
    {
        QStringList out;
        for (const Finding &f : findings)
            out << f.text;
        return out;
    }
};
