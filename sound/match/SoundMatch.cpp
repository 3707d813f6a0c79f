// One slot's side of the comparison: each sound of the set fitted to what
// was heard, and the verdict.

#include "SoundMatch.h"

#include "MatchAnalysis.h"
#include "MatchCorrelation.h"
#include "MatchHeard.h"
#include "MatchPicture.h"
#include "MatchPrint.h"
#include "SoundLevels.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace match;


double SoundMatch::correlate(const Picture &picture, const Heard &heard, int start) const
{
    // All of what was heard counts: the device plays one sound and nothing
    // else, so sound heard outside this one counts against it.
    const int frames = heard.frames;
    const std::size_t bands = std::size_t(picture.bands);
    const double n = double(frames) * double(bands);
    if (n < 2)
        return 0;
    const int first = std::clamp(start, 0, frames);
    const int last = std::clamp(start + picture.frames, first, frames);
    const int outside = frames - (last - first);
    const double sp = picture.rowSums[std::size_t(last - start)] - picture.rowSums[std::size_t(first - start)]
                      + outside * picture.silenceSum;
    const double spp = picture.rowSquares[std::size_t(last - start)] - picture.rowSquares[std::size_t(first - start)]
                       + outside * picture.silenceSquares;
    double sph = 0;
    for (int at = first; at < last; ++at) {
        const double *p = &picture.cells[std::size_t(at - start) * bands];
        const double *h = &heard.cells[std::size_t(at) * bands];
        for (std::size_t i = 0; i < bands; ++i)
            sph += p[i] * h[i];
    }
    for (std::size_t i = 0; i < bands; ++i)
        sph += picture.silence[i] * (heard.before(frames, i) - (heard.before(last, i) - heard.before(first, i)));
    const double vp = spp - sp * sp / n;
    const double vh = heard.squares - heard.total * heard.total / n;
    return vp > 0 && vh > 0 ? (sph - sp * heard.total / n) / std::sqrt(vp * vh) : 0;
}

SoundMatch::Fit SoundMatch::fit(const Print &sound, const Heard &heard, int fromFrame, int toFrame) const
{
    Fit best;
    if (sound.frames < 2 || heard.live.empty())
        return best;
    const Picture picture(sound, heard);
    for (int start = fromFrame; start <= toFrame; ++start) {
        const double score = correlate(picture, heard, start);
        if (score > best.score)
            best = {score, start};
    }
    return best;
}

double SoundMatch::contrast(const Print &a, const Fit &fa, const Print &b, const Fit &fb, const Heard &heard) const
{
    if (heard.live.empty())
        return 0;
    const Picture pa(a, heard);
    const Picture pb(b, heard);
    const int bands = pa.bands;
    // Each side in its own units (its level, its depth), so that where the
    // two sounds differ is where their shapes do.
    Correlation sa;
    Correlation sb;
    Correlation sh;
    for (int at = 0; at < heard.frames; ++at)
        for (int i = 0; i < bands; ++i) {
            sa.add(pa.over(at, fa.startFrame, i), 0);
            sb.add(pb.over(at, fb.startFrame, i), 0);
            sh.add(heard.at(at, std::size_t(i)), 0);
        }
    const auto [ma, da] = sa.scaleOfFirst();
    const auto [mb, db] = sb.scaleOfFirst();
    const auto [mh, dh] = sh.scaleOfFirst();
    Correlation ca;
    Correlation cb;
    double farA = 0;
    double farB = 0;
    for (int at = 0; at < heard.frames; ++at)
        for (int i = 0; i < bands; ++i) {
            const double va = pa.over(at, fa.startFrame, i);
            const double vb = pb.over(at, fb.startFrame, i);
            // Where both hold their silence they do not differ, however
            // differently their units place it: a long sound's silence lies
            // further below its mean than a short one's, and the silence
            // heard would count for it.
            if (va <= pa.silence[std::size_t(i)] && vb <= pb.silence[std::size_t(i)])
                continue;
            const double za = (va - ma) / da;
            const double zb = (vb - mb) / db;
            const double zh = (heard.at(at, std::size_t(i)) - mh) / dh;
            const double weight = std::abs(za - zb);
            ca.add(za, zh, weight);
            cb.add(zb, zh, weight);
            farA += weight * (za - zh) * (za - zh);
            farB += weight * (zb - zh) * (zb - zh);
        }
    // Which of the two follows what was heard where they differ, and which
    // lies nearer it there: a short burst that dies away and a longer one
    // rise and fall together, but in its own units the short one's attack
    // stands far higher over its silence than a longer sound's does.
    const double follows = ca.value() - cb.value();
    const double nearer = farA + farB > 0 ? (farB - farA) / (farA + farB) : 0;
    if ((follows > 0) != (nearer > 0))
        return follows;
    return follows > 0 ? std::max(follows, nearer) : std::min(follows, nearer);
}

SoundMatch::Ranking SoundMatch::rank(const Prints &prints, const Heard &heard, int fromFrame, int toFrame, int slot,
                                     const Heard *held) const
{
    Ranking r;
    for (const SoundSlot &s : soundSlots()) {
        // One fit per sound: copies share the first one's.
        if (m_class[s.Index] != s.Index)
            continue;
        r.fits[s.Index] = fit(*prints[s.Index], heard, fromFrame, toFrame);
        if (held && m_held[s.Index]) {
            const Fit asHeld = fit(*m_held[s.Index], *held, fromFrame, toFrame);
            if (asHeld.score > r.fits[s.Index].score)
                r.fits[s.Index] = asHeld;
        }
    }
    const auto fitOf = [&](int s) -> const Fit & { return r.fits[std::size_t(m_class[std::size_t(s)])]; };
    for (const SoundSlot &s : soundSlots()) {
        if (m_class[s.Index] >= 0 && (r.best < 0 || fitOf(s.Index).score > r.score)) {
            r.best = s.Index;
            r.score = fitOf(s.Index).score;
        }
    }
    // The runner-up is the best sound that could be told from the best one.
    for (const SoundSlot &s : soundSlots()) {
        if (m_class[s.Index] < 0 || sameSound(s.Index, r.best) || tooAlike(s.Index, r.best))
            continue;
        if (r.runnerUp < 0 || fitOf(s.Index).score > r.runnerUpScore) {
            r.runnerUp = s.Index;
            r.runnerUpScore = fitOf(s.Index).score;
        }
    }
    r.clear = r.best >= 0 && r.score >= MinScore && (r.runnerUp < 0 || r.score - r.runnerUpScore >= MinMargin);
    if (!r.clear && r.best >= 0 && r.runnerUp >= 0 && r.score >= MinScore && r.runnerUpScore >= MinScore) {
        // Two sounds match almost equally: what was heard where they differ tells.
        r.contrast = contrast(*prints[std::size_t(m_class[std::size_t(r.best)])], fitOf(r.best),
                              *prints[std::size_t(m_class[std::size_t(r.runnerUp)])], fitOf(r.runnerUp), heard);
        if (heard.grain == Heard::Grain::Pooled) {
            // Pooled pictures are coarse, and what is judged in them rose
            // only a few dB over its noise: a lone click and a short word
            // can score within the margin there and differ in little but
            // noise. So the contrast may confirm that the best is the slot's
            // own sound, but naming another one, or one that scores lower,
            // takes the margin.
            const bool own = slot >= 0 && slot < SlotCount && m_class[std::size_t(slot)] >= 0
                             && (sameSound(slot, r.best) || tooAlike(slot, r.best));
            r.clear = own && r.contrast >= MinContrast;
            return r;
        }
        r.clear = std::abs(r.contrast) >= MinContrast;
        if (r.contrast < 0) {
            std::swap(r.best, r.runnerUp);
            std::swap(r.score, r.runnerUpScore);
            r.contrast = -r.contrast;
        }
    }
    return r;
}

SoundMatch::Result SoundMatch::judge(int slot, const DecodedSound &heard, Starts starts) const
{
    Result result;
    const Print print{heard, false};
    result.peakDb = print.peakDb;
    result.floorDb = print.floorDb;
    // Where the set's padded pictures start: their silence before the sound.
    const int fromFrame = starts.fromMs / FrameMs - PadFrames;
    const int toFrame = std::max(fromFrame, starts.toMs / FrameMs - PadFrames);

    const Heard analysed{print};
    // A tone heard: the set's tones are compared also as held.
    const bool setHasTones = std::any_of(m_held.begin(), m_held.end(), [](const auto &p) { return bool(p); });
    std::optional<Heard> held;
    if (setHasTones && print.toneShare() >= HeardToneShare)
        held.emplace(print.held(HeldFallDbPerFrame));
    Ranking ranking = rank(m_prints, analysed, fromFrame, toFrame, slot, held ? &*held : nullptr);
    const bool hasOwn = slot >= 0 && slot < SlotCount && m_class[std::size_t(slot)] >= 0;
    // The sound of the level told: what the slot should hold, or what it
    // clearly holds instead.
    const auto told = [&](HeardVerdict verdict) {
        const auto fitOf = [&](int s) -> const Fit & { return ranking.fits[std::size_t(m_class[std::size_t(s)])]; };
        result.verdict = verdict;
        result.best = ranking.best;
        result.score = ranking.score;
        result.startMs = ranking.best >= 0 ? (fitOf(ranking.best).startFrame + PadFrames) * FrameMs : 0;
        result.runnerUp = ranking.runnerUp;
        result.runnerUpScore = ranking.runnerUpScore;
        result.contrast = ranking.contrast;
        if (hasOwn)
            result.ownScore = fitOf(slot).score;
        // The slot's own sound is named before the same sound in another slot.
        if (hasOwn && sameSound(slot, result.best))
            result.best = slot;
        if (verdict == HeardVerdict::Alike) {
            // Of the slot's group, the other slot that scored best.
            for (const SoundSlot &s : soundSlots()) {
                if (tooAlike(slot, s.Index) && (result.alike < 0 || fitOf(s.Index).score > fitOf(result.alike).score))
                    result.alike = s.Index;
            }
        }
        const int named = hasOwn && verdict != HeardVerdict::Wrong ? slot : result.best;
        if (named >= 0)
            result.soundPeakDb = m_prints[std::size_t(m_class[std::size_t(named)])]->peakDb;
        return result;
    };

    if (print.peakDb <= NothingDb)
        return told(HeardVerdict::Empty);
    // A capture the input clipped is judged all the same: where its sound
    // can still be told, that is the verdict (the level advice names the
    // input); only where it cannot is it Clipped.
    result.inputClipped = SoundLevels::measure(heard, ClipLevel).clippedRuns() > 0;
    if (print.peakDb < QuietPeakDb)
        return told(HeardVerdict::Quiet);
    // A sound that matches clearly was heard, however little it rose over
    // the noise; where none does, the level says why: how far it rose over
    // the room's noise as the microphone's gain riding left it, which
    // rises between sounds.
    const double rise = print.riseDb(analysed.gain);
    if (rise < FaintRiseDb) {
        // Faint and spread over the band (a burst of noise through a narrow
        // chip, into a room's noise the microphone has raised): no fine band
        // stands out of its noise, which swings some 10 dB there, though all
        // of them rise a little at once. Pools of bands over five frames swing
        // far less. Where at least as many pools as fine bands stand out,
        // they are what was heard; a tone or a click stands out in more fine
        // bands than pools and is judged fine.
        const Print pooled = print.pooled();
        const Heard wide{pooled, Heard::Grain::Pooled};
        if (!wide.live.empty() && wide.live.size() >= analysed.live.size())
            ranking = rank(m_pooled, wide, fromFrame, toFrame, slot);
    }
    if (!ranking.clear) {
        // A sound that matches well was heard, even if two match alike.
        const bool nothingLike = ranking.best < 0 || ranking.score < MinScore;
        if (result.inputClipped)
            return told(HeardVerdict::Clipped);
        return told(nothingLike && rise < EmptyRiseDb ? HeardVerdict::Empty
                    : rise < QuietRiseDb             ? HeardVerdict::Quiet
                                                     : HeardVerdict::Unsure);
    }
    if (!hasOwn || (!sameSound(slot, ranking.best) && !tooAlike(slot, ranking.best)))
        return told(HeardVerdict::Wrong);
    bool grouped = false;
    for (const SoundSlot &s : soundSlots())
        grouped = grouped || tooAlike(slot, s.Index);
    return told(grouped ? HeardVerdict::Alike : HeardVerdict::Ok);
}
