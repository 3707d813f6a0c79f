#pragma once

#include "SoundFile.h"
#include "SoundFit.h"

#include <QString>

#include <vector>

struct SoundSlot;

// A fit's source read from its file without holding it whole: one pass
// keeps its start and measures it (peak, loudness, clipping, where it is
// loud); a source longer than what that pass keeps is read once more for
// the start of its audible part, all a fit can use of it. A source the
// first pass holds whole is fitted from its samples, as SoundFit::fit()
// always did.
class FitSource final
{
public:
    static FitSource read(const QString &path, const SoundSlot &slot, const FitOptions &options);

    // Its problem, format and levels; its sound() is the start kept.
    const SoundFile &file() const { return m_file; }
    // The file changed between the passes (written meanwhile): no fit.
    bool changed() const { return m_changed; }
    // The fit, for a playable file that did not change.
    SoundFit::Result fit(const SoundSlot &slot, const FitOptions &options) const;

private:
    SoundFile m_file;
    bool m_whole = true;
    bool m_changed = false;
    SoundFit::Source m_source;
    std::vector<float> m_audibleStart;
};
