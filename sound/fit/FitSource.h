#pragma once

#include "SoundFile.h"
#include "SoundFit.h"

#include <QString>

#include <functional>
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
    // stopAsked is looked at while either pass decodes: once it says so,
    // the read gives up (stopped()).
    static FitSource read(const QString &path, const SoundSlot &slot, const FitOptions &options,
                          const std::function<bool()> &stopAsked = {});

    // Its problem, format and levels; its sound() is the start kept.
    const SoundFile &file() const { return m_file; }
    // The file changed between the passes (written meanwhile): no fit.
    bool changed() const { return m_changed; }
    // Given up in either pass once stopAsked said so: nothing to fit.
    bool stopped() const { return m_stopped; }
    // The fit, for a playable file that did not change; given up between
    // its steps once stopAsked says so (SoundFit::Result::stopped).
    SoundFit::Result fit(const SoundSlot &slot, const FitOptions &options,
                         const std::function<bool()> &stopAsked = {}) const;

private:
    SoundFile m_file;
    bool m_whole = true;
    bool m_changed = false;
    bool m_stopped = false;
    SoundFit::Source m_source;
    std::vector<float> m_audibleStart;
};
