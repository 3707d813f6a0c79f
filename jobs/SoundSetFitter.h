#pragma once

#include "DecodedSound.h"
#include "SoundFit.h"
#include "SoundSet.h"
#include "SoundSetReport.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct SoundSlot;

// Fits sounds into the slots of a set folder: one slot from a file the
// operator names, or every slot whose check finds what a fit cures. The
// written file, the kept source and the replaced files go through
// SoundSetEdit, so each fit can be undone. The window and the command line
// both fit through this.
class SoundSetFitter final
{
public:
    SoundSetFitter(SoundSet set, FitOptions options);

    struct SlotFit
    {
        int slot = -1;
        QString source;   // the file fitted from
        bool ok = false;  // fitted (and, unless a dry run, written)
        QString error;    // why not, in the operator's words
        // Not for the source's sake: the set folder could not take it.
        bool writeFailed = false;
        // Given up before anything was written, once stopAsked said so: the
        // slot keeps its file and its history as they were.
        bool stopped = false;
        SoundFit::Result result;
        std::shared_ptr<const DecodedSound> before; // the source as decoded
        std::shared_ptr<const DecodedSound> after;  // the fitted sound, as written
        // What the fit did, in a line: "Front_Center.wav → 02_fire.wav: …".
        QString summary;
    };

    // The file a fit of the slot starts from: the kept source of the fit
    // that wrote the slot's file (so a fit is redone from the original, not
    // from its own output), else the slot's file itself; empty when the
    // slot has none.
    QString sourceFor(const SoundSlot &slot) const;

    // Fits `source` into the slot; writes it unless dryRun. stopAsked is
    // looked at while the source is decoded and fitted, never once the
    // writing has begun: a slot is fitted whole or not at all.
    SlotFit fit(const SoundSlot &slot, const QString &source, bool dryRun,
                const std::function<bool()> &stopAsked = {}) const;

    // The slots whose findings a fit cures, in slot order.
    static QList<int> curableSlots(const SoundSetReport &report);

    const FitOptions &options() const { return m_options; }

private:
    SoundSet m_set;
    FitOptions m_options;
};
